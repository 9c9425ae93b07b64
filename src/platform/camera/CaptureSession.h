#pragma once
// A capture session: presets, camera inputs and video outputs, start and stop, and its
// notifications (start, stop, interruption, runtime error). While it runs, the camera's feed
// is filmed at the camera's frame rate on the platform clock: each picture scaled to the
// preset and converted to '420v' frames for every video output.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/CaptureDeviceInput.h"
#include "platform/camera/CaptureVideoDataOutput.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/graphics/Geometry.h"

namespace platform {

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    static constexpr const char* PresetHigh = "AVCaptureSessionPresetHigh";
    static constexpr const char* PresetMedium = "AVCaptureSessionPresetMedium";
    static constexpr const char* PresetLow = "AVCaptureSessionPresetLow";
    static constexpr const char* Preset640x480 = "AVCaptureSessionPreset640x480";
    static constexpr const char* PresetiFrame1280x720 = "AVCaptureSessionPresetiFrame1280x720";
    static constexpr const char* PresetiFrame960x540 = "AVCaptureSessionPresetiFrame960x540";

    // Posted with the session as object; a runtime error carries a platform::Error under errorKey.
    static constexpr const char* runtimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
    static constexpr const char* didStartRunningNotification = "AVCaptureSessionDidStartRunningNotification";
    static constexpr const char* didStopRunningNotification = "AVCaptureSessionDidStopRunningNotification";
    static constexpr const char* wasInterruptedNotification = "AVCaptureSessionWasInterruptedNotification";
    static constexpr const char* interruptionEndedNotification = "AVCaptureSessionInterruptionEndedNotification";
    static constexpr const char* errorKey = "AVCaptureSessionErrorKey";

    static std::shared_ptr<CaptureSession> create();
    ~CaptureSession();
    // Frame size of a preset in pixels (landscape, as cameras film); none for an unknown name.
    static std::optional<Size> sizeOfPreset(const std::string& preset);

    bool canSetSessionPreset(const std::string& preset) const { return sizeOfPreset(preset).has_value(); }
    std::string sessionPreset() const;
    void setSessionPreset(const std::string& preset);

    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;
    void addOutput(const std::shared_ptr<CaptureVideoDataOutput>& output);
    void removeOutput(const std::shared_ptr<CaptureVideoDataOutput>& output);
    void beginConfiguration() {}
    void commitConfiguration() {}

    void startRunning();
    void stopRunning();
    bool isRunning() const { return running_.load(); }
    bool isInterrupted() const { return interrupted_.load(); }

    // The world acting on the session (tests and the desktop strip).
    void interrupt();
    void endInterruption();
    // A runtime error: the session stops running and posts the error.
    void failWithError(const Error& error);
    // Films this picture as the next frame (while running with a camera); false otherwise.
    bool injectFrame(const std::shared_ptr<Image>& picture);
    // Hands a sample as it is to the outputs, for frames a test builds by hand.
    void injectSample(const SampleBuffer& sample);

    // The last frame filmed, as a picture of the preset's size; null before the first.
    std::shared_ptr<Image> latestPicture() const;
    // Called on the filming queue each time latestPicture changes (a frame was filmed).
    // The token removes it; once removeFrameListener returns it is not called again.
    using FrameListener = std::function<void()>;
    uint64_t addFrameListener(FrameListener listener);
    void removeFrameListener(uint64_t token);
    uint64_t framesFilmed() const { return framesFilmed_.load(); }

private:
    CaptureSession();
    std::shared_ptr<CaptureDevice> camera() const;
    void scheduleFrame(uint64_t generation, Duration delay);
    void filmFrame(uint64_t generation);
    void film(const std::shared_ptr<Image>& picture);
    void deliverToOutputs(const SampleBuffer& sample);
    void tellFrameListeners();

    mutable std::mutex mutex_;
    std::string preset_ = PresetHigh;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<CaptureVideoDataOutput>> outputs_;
    std::shared_ptr<Image> latest_;
    std::mutex listenersMutex_;  // held while listeners run, so that a removal waits for them
    std::map<uint64_t, FrameListener> frameListeners_;
    uint64_t nextListener_ = 1;
    // The frames made from the last few pictures filmed (filming queue only): a feed cycles
    // through a handful of pictures, and making each frame again every time cost more than
    // scanning it.
    struct ConvertedFrame {
        std::shared_ptr<Image> from;
        Size size;
        std::shared_ptr<PixelBuffer> frame;
        std::shared_ptr<Image> picture;  // `from` at the frame's size
    };
    const ConvertedFrame* convertedFrame(const std::shared_ptr<Image>& picture, Size size);
    std::deque<ConvertedFrame> converted_;

    std::shared_ptr<DispatchQueue> filming_;
    std::atomic<bool> running_{false}, interrupted_{false};
    std::atomic<uint64_t> generation_{0}, framesFilmed_{0};
};

}  // namespace platform
