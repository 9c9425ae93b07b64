/*
 * Takes camera frames on a serial queue, scans the luminance plane of each one that the state word
 * lets through, and sends results to the main thread. A frame goes from the state test through the
 * buffer checks in scanFrame to scanLockedPlane and then handleResults, which fills a
 * BarcodeCVImage and posts it. Setting the busy bit there stops further scans until
 * didReadNewSymbolsFromImage has called the delegate and cleared it. The scanner's lock guards the
 * crop, the frame size and the scan itself, while size_, framesPerSecond_ and the observers belong
 * to the main thread.
 */
#include "barcode/BarcodeCaptureReader.h"

#include <algorithm>
#include <mutex>

#include "barcode/BarcodeLog.h"
#include "platform/foundation/Clock.h"

namespace pos {

namespace {

platform::Logger& readerLog() { return BarcodeLog::debug(); }

std::string describeRect(const platform::Rect& r) {
    char text[96];
    std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return text;
}

// Whether each plane really holds the rows its row length and height declare, and those
// rows cover the frame: the luminance plane one byte a pixel, the chroma plane (when present)
// one Cb,Cr pair for every two pixels of a row and every two rows. The scanner reads the
// luminance plane in place and the result picture converts both, so nothing short passes.
bool planesHoldTheFrame(const platform::PixelBuffer& buffer) {
    const auto width = static_cast<size_t>(std::max(0, buffer.width()));
    const auto height = static_cast<size_t>(std::max(0, buffer.height()));
    const auto planeHolds = [&buffer](size_t plane, size_t rowBytes, size_t rows) {
        const size_t bytesPerRow = buffer.bytesPerRowOfPlane(plane);
        const auto planeRows = static_cast<size_t>(std::max(0, buffer.heightOfPlane(plane)));
        // The side limits are tested before the product, which therefore stays at or below 8192 *
        // 8192.
        return bytesPerRow >= rowBytes && planeRows >= rows &&
               bytesPerRow <= BarcodeCaptureReader::kMaxFrameSide && planeRows <= BarcodeCaptureReader::kMaxFrameSide &&
               buffer.dataSizeOfPlane(plane) >= bytesPerRow * planeRows;
    };
    if (!planeHolds(0, width, height))
        return false;
    // Odd sides round up: a 5 by 5 frame needs chroma rows of 6 bytes, and 3 of them.
    return buffer.planeCount() < 2 || planeHolds(1, (width + 1) / 2 * 2, (height + 1) / 2);
}

}  // namespace

std::shared_ptr<BarcodeCaptureReader> BarcodeCaptureReader::create() {
    auto scanner = std::make_shared<BarcodeImageScanner>();
    auto reader = create(scanner);
    scanner->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigXDensity, 3);
    scanner->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigYDensity, 3);
    return reader;
}

std::shared_ptr<BarcodeCaptureReader> BarcodeCaptureReader::create(std::shared_ptr<BarcodeImageScanner> scanner) {
    auto reader = std::shared_ptr<BarcodeCaptureReader>(new BarcodeCaptureReader(std::move(scanner)));
    // The output gets the reader only once a shared_ptr owns it: postToMain uses weak_from_this,
    // which is empty before that, and a step posted then would be dropped.
    reader->attachOutput();
    return reader;
}

BarcodeCaptureReader::BarcodeCaptureReader(std::shared_ptr<BarcodeImageScanner> scanner)
    : scanner_(std::move(scanner)), tFrame_(platform::Clock::now()), tFps_(tFrame_) {
    image_ = std::make_shared<BarcodeImage>();
    image_->setFormat(BarcodeImage::fourcc("Y800"));
    initResult();
}

void BarcodeCaptureReader::attachOutput() {
    output_ = platform::CaptureVideoDataOutput::create();
    output_->setAlwaysDiscardsLateVideoFrames(true);
    queue_ = platform::DispatchQueue::serial(kQueueLabel);
    output_->setSampleBufferDelegate(this, queue_);
}

BarcodeCaptureReader::~BarcodeCaptureReader() {
    delegate_.store(nullptr);
    // Returns once a frame being handled has finished; no frame reaches this object afterwards.
    output_->setSampleBufferDelegate(nullptr, queue_);
}

void BarcodeCaptureReader::initResult() { result_ = std::make_shared<BarcodeCVImage>(); }

void BarcodeCaptureReader::setEnableReader(bool enable) {
    if (!enable) {
        // Clearing the whole word also drops a pending capture request and the busy mark.
        state_.fetch_and(0);
        return;
    }
    // Only a change from disabled to enabled goes on; a repeated enable leaves the busy mark and
    // the cache alone. A capture asked for while disabled survives: 4 becomes 5.
    const uint32_t before = state_.fetch_or(kStateEnabled);
    if (before & kStateEnabled)
        return;
    state_.fetch_and(~kStateBusy);
    std::lock_guard lock(scanner_->lock());
    scanner_->setEnableCache(enableCache_.load());
}

void BarcodeCaptureReader::flushCache() {
    std::lock_guard lock(scanner_->lock());
    scanner_->setEnableCache(enableCache_.load());
}

void BarcodeCaptureReader::setCaptureDelegate(BarcodeCaptureDelegate* delegate) {
    // scanLockedPlane questions the delegate under this lock, so after the call returns the camera
    // queue no longer uses the old one. The main-thread callbacks load the pointer without the
    // lock, so a delegate about to be destroyed has to be removed on the main thread.
    std::lock_guard lock(scanner_->lock());
    delegate_.store(delegate);
}

platform::Rect BarcodeCaptureReader::scanCrop() const {
    std::lock_guard lock(scanner_->lock());
    return scanCrop_;
}

void BarcodeCaptureReader::setScanCrop(const platform::Rect& crop) {
    std::lock_guard lock(scanner_->lock());
    if (crop == scanCrop_)
        return;
    scanCrop_ = crop;
    // cropUpdate takes the scanner's lock a second time on the same thread, so that lock must be
    // recursive.
    cropUpdate();
}

void BarcodeCaptureReader::cropUpdate() {
    std::lock_guard lock(scanner_->lock());
    // A crop of (0.25, 0, 0.5, 1) on a 1280 by 720 frame becomes (320, 0, 640, 720). Before the
    // first frame the sides are 0 and so is the crop; scanLockedPlane calls again once it has the
    // size.
    image_->setCrop(platform::Rect(scanCrop_.origin.x * width_, scanCrop_.origin.y * height_,
                                   scanCrop_.size.width * width_, scanCrop_.size.height * height_));
}

int BarcodeCaptureReader::addObserver(Observer observer) {
    observers_[nextObserver_] = std::move(observer);
    return nextObserver_++;
}

void BarcodeCaptureReader::removeObserver(int token) { observers_.erase(token); }

void BarcodeCaptureReader::notify(const std::string& key) {
    // Working on a copy lets an observer add or remove observers; the lookup skips one removed
    // earlier in the same round, and one added now hears the next change.
    auto observers = observers_;
    for (auto& [token, observer] : observers)
        if (observers_.count(token))
            observer(key);
}

void BarcodeCaptureReader::postToMain(std::function<void(BarcodeCaptureReader&)> step) {
    std::weak_ptr<BarcodeCaptureReader> weak = weak_from_this();
    platform::DispatchQueue::main()->async([weak, step = std::move(step)] {
        if (auto self = weak.lock())
            step(*self);
    });
}

void BarcodeCaptureReader::captureOutputDidOutputSampleBuffer(platform::CaptureVideoDataOutput&,
                                                             const platform::SampleBuffer& sample) {
    // This one reading is passed down, so the frame answers only a capture asked for before it.
    // State 5 is scanned; 3 (busy) and 4 (not enabled) are skipped.
    const uint32_t state = state_.fetch_or(0);
    if ((state & (kStateEnabled | kStateBusy)) != kStateEnabled)
        return;
    image_->setSequence(static_cast<unsigned>(framecnt_.fetch_add(1)));
    measureFrameRate();
    scanFrame(sample, state);
}

// A smoothed frame interval; a gap of more than 2 s starts the measurement again, and the
// rate goes to the main thread at most once a second.
void BarcodeCaptureReader::measureFrameRate() {
    const auto now = platform::Clock::now();
    const double dt = platform::toSeconds(now - tFrame_);
    tFrame_ = now;
    if (dt > 2.0) {
        tFps_ = now;
        dtFrame_ = 0;
    } else if (dtFrame_ == 0) {
        dtFrame_ = dt;
    }
    // The newest interval counts for half: 0.04 s before and 0.06 s now give 0.05 s, or 20 frames
    // a second.
    dtFrame_ = (dtFrame_ + dt) / 2;
    if (platform::toSeconds(now - tFps_) >= 1.0 && dtFrame_ > 0) {
        const double fps = 1 / dtFrame_;
        postToMain([fps](BarcodeCaptureReader& self) { self.updateFPS(fps); });
        tFps_ = now;
    }
}

bool BarcodeCaptureReader::scanFrame(const platform::SampleBuffer& sample, uint32_t state) {
    const auto& buffer = sample.imageBuffer;
    if (sample.numSamples != 1 || !sample.valid || !sample.dataReady || !buffer) {
        readerLog().log("BarcodeCaptureReader: ERROR: invalid sample");
        return false;
    }
    if (buffer->pixelFormatType() != platform::PixelBuffer::kFormat420YpCbCr8BiPlanarVideoRange ||
        buffer->planeCount() < 1) {
        readerLog().log("BarcodeCaptureReader: ERROR: invalid buffer format");
        return false;
    }
    if (!planesHoldTheFrame(*buffer)) {
        readerLog().log("BarcodeCaptureReader: ERROR: invalid buffer size");
        return false;
    }
    // The row length in bytes serves as the image width, because the scanner is given the plane as
    // one packed block: rows of 1080 pixels padded to 1088 are scanned, and reported in size(), as
    // 1088 wide.
    const auto w = static_cast<uint32_t>(buffer->bytesPerRowOfPlane(0));
    const auto h = static_cast<uint32_t>(buffer->heightOfPlane(0));
    const bool locked = buffer->lockBaseAddress();
    // Zero sides pass planesHoldTheFrame, so they are caught here, with the lock undone if it was
    // taken.
    if (w == 0 || h == 0 || !locked) {
        readerLog().log("BarcodeCaptureReader: ERROR: invalid buffer data");
        if (locked)
            buffer->unlockBaseAddress();
        return false;
    }
    scanLockedPlane(buffer, w, h, state);
    buffer->unlockBaseAddress();
    return true;
}

void BarcodeCaptureReader::scanLockedPlane(const std::shared_ptr<platform::PixelBuffer>& buffer, uint32_t w,
                                           uint32_t h, uint32_t state) {
    const uint8_t* plane = buffer->baseAddressOfPlane(0);
    if (!plane) {
        readerLog().log("BarcodeCaptureReader: ERROR: invalid data");
        return;
    }
    // The luminance plane is scanned where it lies, rows of w bytes, as a grey image.
    image_->setData(plane, static_cast<unsigned long>(w) * h);
    int n = 0;
    std::shared_ptr<BarcodeSymbolSet> syms;
    bool tracks = false;
    {
        std::lock_guard lock(scanner_->lock());
        if (w != width_ || h != height_) {
            width_ = w;
            height_ = h;
            const platform::Size size{static_cast<double>(w), static_cast<double>(h)};
            postToMain([size](BarcodeCaptureReader& self) { self.updateSize(size); });
            image_->setSize(size);
            cropUpdate();
        }
        n = scanner_->scanImage(*image_);
        syms = scanner_->results();
        // answersDidTrackSymbols is asked on the camera queue with the lock held; it must not wait
        // for the main thread, which may be waiting for this lock.
        auto* delegate = delegate_.load();
        tracks = delegate && delegate->answersDidTrackSymbols();
    }
    if (n >= 0 && syms)
        handleResults(buffer, w, h, n, syms, tracks, state);
    // The image must let go of the plane before the caller unlocks the buffer.
    image_->setData(nullptr, 0);
}

void BarcodeCaptureReader::handleResults(const std::shared_ptr<platform::PixelBuffer>& buffer, uint32_t w, uint32_t h,
                                         int n, const std::shared_ptr<BarcodeSymbolSet>& syms, bool tracks,
                                         uint32_t state) {
    // Tracking follows every symbol seen in this frame; the delivered result reads zbar's
    // filtered list through a set of its own.
    syms->setFilterSymbols(false);
    const int raw = syms->count();
    const bool capture = (state & kStateCapture) != 0;
    if (raw > 0 || capture)
        readerLog().log("BarcodeCaptureReader: scan image: %ux%u crop=%s ngood=%d nraw=%d st=%u", w, h,
                        describeRect(image_->crop()).c_str(), n, raw, state);
    if (n != 0 || capture) {
        result_->setSize({static_cast<double>(w), static_cast<double>(h)});
        result_->setPixelBuffer(buffer);
        result_->setSymbols(syms);
        tScan_.store(platform::Clock::now().time_since_epoch().count());
        // Busy is set before the result is posted; the other way round the main thread could clear
        // it first, and the bit would then stay set and stop the scanning.
        markBusy(capture);
        auto result = result_;
        postToMain([result](BarcodeCaptureReader& self) { self.didReadNewSymbolsFromImage(result); });
        initResult();
    }
    if (raw != 0 && tracks)
        postToMain([syms](BarcodeCaptureReader& self) { self.didTrackSymbols(syms); });
}

// Sets busy and clears the capture request this frame answered, in one atomic step; a
// request made after the frame was read, or a disable meanwhile, is not undone.
void BarcodeCaptureReader::markBusy(bool answeredCapture) {
    // A failed exchange reloads current and the loop works from that. Answering a capture turns 5
    // into 3; a disable in between gives 0, which becomes 2, and the next enable clears that.
    uint32_t current = state_.load();
    uint32_t next;
    do {
        next = current | kStateBusy;
        if (answeredCapture)
            next &= ~kStateCapture;
    } while (!state_.compare_exchange_weak(current, next));
}

void BarcodeCaptureReader::didReadNewSymbolsFromImage(const std::shared_ptr<BarcodeCVImage>& image) {
    const auto started = platform::Clock::now();
    if (auto* delegate = delegate_.load())
        delegate->captureReaderDidReadNewSymbols(*this, image);
    // Cleared after the delegate returns, and without a delegate too, so a slow delegate holds
    // back scanning instead of piling up results. A disable made inside the delegate stays in
    // force, since only the busy bit changes.
    state_.fetch_and(~kStateBusy);
    const auto now = platform::Clock::now();
    readerLog().log("BarcodeCaptureReader: latency: delegate=%gs total=%gs", platform::toSeconds(now - started),
                    platform::toSeconds(now.time_since_epoch()) - platform::toSeconds(platform::Duration(tScan_.load())));
}

void BarcodeCaptureReader::didTrackSymbols(const std::shared_ptr<BarcodeSymbolSet>& syms) {
    if (auto* delegate = delegate_.load())
        delegate->captureReaderDidTrackSymbols(*this, syms);
}

void BarcodeCaptureReader::updateFPS(double fps) {
    framesPerSecond_ = fps;
    notify("framesPerSecond");
}

void BarcodeCaptureReader::updateSize(platform::Size size) {
    // The field is set first, so observers that read size() see the new value.
    size_ = size;
    notify("size");
}

}  // namespace pos
