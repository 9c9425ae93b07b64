#pragma once
// Scans camera frames on a serial queue of its own, in place in their luminance plane, and
// hands newly read symbols, tracking updates, the scan rate and the frame size to the main
// thread. A state word with atomic bit operations decides which frames are scanned and keeps
// at most one result in flight.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "barcode/BarcodeCVImage.h"
#include "barcode/BarcodeImageScanner.h"
#include "barcode/BarcodeSymbolSet.h"
#include "platform/camera/CaptureVideoDataOutput.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/Geometry.h"

namespace pos {

class BarcodeCaptureReader;

// Called on the main thread.
class BarcodeCaptureDelegate {
public:
    virtual ~BarcodeCaptureDelegate() = default;
    // Whether the delegate follows the raw symbols of every frame (captureReaderDidTrackSymbols).
    virtual bool answersDidTrackSymbols() const { return false; }
    virtual void captureReaderDidTrackSymbols(BarcodeCaptureReader&, const std::shared_ptr<BarcodeSymbolSet>&) {}
    virtual void captureReaderDidReadNewSymbols(BarcodeCaptureReader& reader,
                                                const std::shared_ptr<BarcodeCVImage>& image) = 0;
};

class BarcodeCaptureReader : public platform::CaptureVideoDataOutputDelegate,
                             public std::enable_shared_from_this<BarcodeCaptureReader> {
public:
    // Bits of the state word: frames are scanned only when (state & 3) == enabled.
    static constexpr uint32_t kStateEnabled = 1;
    static constexpr uint32_t kStateBusy = 2;     // a delivered result has not reached the delegate yet
    static constexpr uint32_t kStateCapture = 4;  // deliver the next scanned frame whatever it holds
    static constexpr const char* kQueueLabel = "BarcodeCaptureReader";
    // Frames with a plane longer or higher than this (in bytes a row, rows) are dropped.
    static constexpr size_t kMaxFrameSide = 8192;

    // With a new scanner whose densities are both 3.
    static std::shared_ptr<BarcodeCaptureReader> create();
    static std::shared_ptr<BarcodeCaptureReader> create(std::shared_ptr<BarcodeImageScanner> scanner);
    ~BarcodeCaptureReader() override;

    bool enableReader() const { return (state_.fetch_or(0) & kStateEnabled) != 0; }
    void setEnableReader(bool enable);
    void willStartRunning() { setEnableReader(true); }
    void willStopRunning() { setEnableReader(false); }
    // Empties the scanner's result cache, so that a code still in view is delivered again.
    void flushCache();
    // The next scanned frame is delivered even without new symbols.
    void captureFrame() { state_.fetch_or(kStateCapture); }
    uint32_t state() const { return state_.fetch_or(0); }

    void setCaptureDelegate(BarcodeCaptureDelegate* delegate);
    BarcodeCaptureDelegate* captureDelegate() const { return delegate_.load(); }
    // Part of the frame to scan, in fractions of the frame.
    platform::Rect scanCrop() const;
    void setScanCrop(const platform::Rect& crop);
    bool enableCache() const { return enableCache_.load(); }
    // Takes effect at the next enable or flushCache.
    void setEnableCache(bool enable) { enableCache_.store(enable); }

    const std::shared_ptr<platform::CaptureVideoDataOutput>& captureOutput() const { return output_; }
    const std::shared_ptr<BarcodeImageScanner>& scanner() const { return scanner_; }
    // Main thread only; observers hear "size" and "framesPerSecond" when they change.
    platform::Size size() const { return size_; }
    double framesPerSecond() const { return framesPerSecond_; }
    using Observer = std::function<void(const std::string& key)>;
    int addObserver(Observer observer);
    void removeObserver(int token);
    // Frames accepted for scanning so far (the camera queue's count).
    int frameCount() const { return framecnt_.load(); }

    // The frame handler, on the reader's queue.
    void captureOutputDidOutputSampleBuffer(platform::CaptureVideoDataOutput& output,
                                            const platform::SampleBuffer& sample) override;

private:
    explicit BarcodeCaptureReader(std::shared_ptr<BarcodeImageScanner> scanner);
    void attachOutput();
    void initResult();
    void cropUpdate();
    void measureFrameRate();
    bool scanFrame(const platform::SampleBuffer& sample, uint32_t state);
    void scanLockedPlane(const std::shared_ptr<platform::PixelBuffer>& buffer, uint32_t w, uint32_t h, uint32_t state);
    void handleResults(const std::shared_ptr<platform::PixelBuffer>& buffer, uint32_t w, uint32_t h, int n,
                       const std::shared_ptr<BarcodeSymbolSet>& syms, bool tracks, uint32_t state);
    void markBusy(bool answeredCapture);
    void postToMain(std::function<void(BarcodeCaptureReader&)> step);
    void didReadNewSymbolsFromImage(const std::shared_ptr<BarcodeCVImage>& image);
    void didTrackSymbols(const std::shared_ptr<BarcodeSymbolSet>& syms);
    void updateFPS(double fps);
    void updateSize(platform::Size size);
    void notify(const std::string& key);

    std::shared_ptr<platform::CaptureVideoDataOutput> output_;
    std::atomic<BarcodeCaptureDelegate*> delegate_{nullptr};
    std::shared_ptr<BarcodeImageScanner> scanner_;
    platform::Rect scanCrop_{0, 0, 1, 1};  // under the scanner's lock
    platform::Size size_;
    double framesPerSecond_ = 0;
    std::atomic<bool> enableCache_{true};
    std::shared_ptr<platform::DispatchQueue> queue_;
    std::shared_ptr<BarcodeImage> image_;   // the frame image, camera queue (crop under the lock)
    std::shared_ptr<BarcodeCVImage> result_;  // camera queue
    mutable std::atomic<uint32_t> state_{0};
    std::atomic<int> framecnt_{0};
    uint32_t width_ = 0, height_ = 0;  // under the scanner's lock
    platform::TimePoint tFrame_, tFps_;  // camera queue
    std::atomic<int64_t> tScan_{0};      // written on the camera queue, read on the main thread
    double dtFrame_ = 0;                 // camera queue
    std::map<int, Observer> observers_;
    int nextObserver_ = 1;
};

}  // namespace pos
