/*
 * Holds a camera frame's pixel buffer and turns it into packed RGB bytes on a serial queue when a
 * picture is asked for. UIImageWithOrientation starts the conversion, waits for it and copies the
 * bytes into an RGBA picture. mutex_ guards the pixel buffer, the bytes and the pending
 * Conversion, whose own mutex and condition wake the waiting callers. A finished conversion lets
 * go of the frame, so later pictures are built from the stored bytes.
 */
#include "barcode/BarcodeCVImage.h"

#include <algorithm>
#include <condition_variable>

#include "barcode/BarcodeLog.h"
#include "platform/foundation/Clock.h"

namespace pos {

// A conversion handed to the shared queue: done once it has run.
struct BarcodeCVImage::Conversion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

namespace {

// Luma outside the video range overshoots: with neutral chroma, luma 255 gives 278 and luma 0
// gives -18, which become 255 and 0.
uint8_t clampComponent(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

BarcodeCVImage::BarcodeCVImage() { setFormat(fourcc("CV2P")); }

BarcodeCVImage::~BarcodeCVImage() {
    // The zbar image must not point into the RGB bytes once they are gone.
    setData(nullptr, 0);
}

std::shared_ptr<platform::DispatchQueue> BarcodeCVImage::conversionQueue() {
    static const auto queue = platform::DispatchQueue::serial("BarcodeCVImage");
    return queue;
}

void BarcodeCVImage::setPixelBuffer(std::shared_ptr<platform::PixelBuffer> buffer) {
    std::lock_guard lock(mutex_);
    pixelBuffer_ = std::move(buffer);
}

std::shared_ptr<platform::PixelBuffer> BarcodeCVImage::pixelBuffer() const {
    std::lock_guard lock(mutex_);
    return pixelBuffer_;
}

std::vector<uint8_t> BarcodeCVImage::rgbBuffer() const {
    std::lock_guard lock(mutex_);
    return rgbBuffer_;
}

void BarcodeCVImage::startConversion() {
    std::shared_ptr<Conversion> conversion;
    {
        std::lock_guard lock(mutex_);
        if (conversion_ || !rgbBuffer_.empty())
            return;
        conversion = conversion_ = std::make_shared<Conversion>();
    }
    // shared_from_this needs the image to be owned by a shared_ptr; the queue holds it weakly, so
    // queued work does not keep an unwanted image alive.
    std::weak_ptr<BarcodeCVImage> weak = std::static_pointer_cast<BarcodeCVImage>(shared_from_this());
    conversionQueue()->async([weak, conversion] {
        if (auto self = weak.lock())
            self->convertCVtoRGB();
        std::lock_guard lock(conversion->mutex);
        conversion->done = true;
        conversion->finished.notify_all();
    });
}

void BarcodeCVImage::waitUntilConverted() {
    std::shared_ptr<Conversion> conversion;
    {
        // The pointer is copied and mutex_ let go before the wait, because the worker needs mutex_
        // to store its bytes. With a conversion pending, a wait made on the conversion queue
        // itself would never end.
        std::lock_guard lock(mutex_);
        conversion = conversion_;
    }
    if (!conversion)
        return;
    std::unique_lock lock(conversion->mutex);
    conversion->finished.wait(lock, [&] { return conversion->done; });
}

std::shared_ptr<platform::Image> BarcodeCVImage::UIImageWithOrientation(platform::ImageOrientation orientation) {
    startConversion();
    waitUntilConverted();
    const platform::Size sz = size();
    const int w = static_cast<int>(sz.width), h = static_cast<int>(sz.height);
    std::vector<uint8_t> rgb = rgbBuffer();
    // The size is set apart from the bytes, so this check keeps the copy loop inside rgb; it also
    // turns a failed conversion into null.
    if (w <= 0 || h <= 0 || rgb.size() < static_cast<size_t>(w) * h * 3)
        return nullptr;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        std::copy_n(&rgb[i * 3], 3, &rgba[i * 4]);
        rgba[i * 4 + 3] = 255;
    }
    auto picture = platform::Image::fromPixels(w, h, rgba, 1.0);
    return picture ? picture->withOrientation(orientation) : nullptr;
}

void BarcodeCVImage::convertCVtoRGB() {
    if (format() != fourcc("CV2P"))
        return;
    const auto started = platform::Clock::now();
    auto buffer = pixelBuffer();
    if (buffer && buffer->lockBaseAddress()) {
        const uint8_t* luma = buffer->baseAddressOfPlane(0);
        const uint8_t* chroma = buffer->baseAddressOfPlane(1);
        const size_t w = static_cast<size_t>(std::max(0, buffer->width()));
        if (luma && chroma && w <= buffer->bytesPerRowOfPlane(0) && w <= buffer->bytesPerRowOfPlane(1))
            convertPlanes(*buffer, luma, chroma);
        buffer->unlockBaseAddress();
    }
    BarcodeLog::debug().log("BarcodeCVImage: convert time %gs", platform::toSeconds(platform::Clock::now() - started));
    // setPixelBuffer takes mutex_ itself, so it has to run before the lock below.
    setPixelBuffer(nullptr);
    std::lock_guard lock(mutex_);
    conversion_.reset();
}

// Video-range YCbCr to RGB in fixed point (12 fraction bits), one chroma pair for every
// two pixels of a row and every two rows.
void BarcodeCVImage::convertPlanes(const platform::PixelBuffer& buffer, const uint8_t* luma, const uint8_t* chroma) {
    const int w = buffer.width(), h = buffer.height();
    const size_t lumaRow = buffer.bytesPerRowOfPlane(0), chromaRow = buffer.bytesPerRowOfPlane(1);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3 + static_cast<size_t>(w) * 3);
    uint8_t* out = rgb.data();
    for (int y = 0; y < h; ++y) {
        const uint8_t* yRow = luma + static_cast<size_t>(y) * lumaRow;
        const uint8_t* cRow = chroma + static_cast<size_t>(y / 2) * chromaRow;
        for (int x = 0; x < w; ++x) {
            // Pixels 4 and 5 both read chroma bytes 4 and 5, Cb first; a stored 128 means no
            // colour.
            const int cb = cRow[(x / 2) * 2] - 128, cr = cRow[(x / 2) * 2 + 1] - 128;
            // Luma 235 with neutral chroma gives 219 * 4769 = 1044411; adding 2048 to round and
            // dividing by 4096 gives 255.
            const int k = (yRow[x] - 16) * 4769;
            *out++ = clampComponent((k + cr * 6537 + 2048) / 4096);
            *out++ = clampComponent((k - cb * 1604 - cr * 3329 + 2048) / 4096);
            *out++ = clampComponent((k + cb * 8263 + 2048) / 4096);
        }
    }
    std::lock_guard lock(mutex_);
    rgbBuffer_ = std::move(rgb);
    // setData receives a pointer into rgbBuffer_, so the bytes are moved into place first; the
    // length leaves out the spare row at the end of the vector.
    setData(rgbBuffer_.data(), static_cast<unsigned long>(w) * h * 3);
}

}  // namespace pos
