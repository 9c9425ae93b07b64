#pragma once
// The result of a camera frame: a barcode image that keeps the frame's pixel buffer and
// turns it into an RGB picture in the background, one conversion at a time for the whole
// process, only when somebody asks for the picture.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "barcode/BarcodeImage.h"
#include "platform/camera/PixelBuffer.h"
#include "platform/foundation/DispatchQueue.h"

namespace pos {

class BarcodeCVImage : public BarcodeImage {
public:
    BarcodeCVImage();
    ~BarcodeCVImage() override;

    void setPixelBuffer(std::shared_ptr<platform::PixelBuffer> buffer);
    std::shared_ptr<platform::PixelBuffer> pixelBuffer() const;
    // Packed R, G, B bytes, 3 x width a row; empty until a conversion has produced them.
    std::vector<uint8_t> rgbBuffer() const;

    // Waits until the pending conversion, if any, has finished.
    void waitUntilConverted();
    // Starts the conversion when none has run yet and gives the picture once its bytes exist
    // (the platform's pictures hold their pixels); null when the conversion produced none.
    std::shared_ptr<platform::Image> UIImageWithOrientation(platform::ImageOrientation orientation) override;
    // The conversion itself, on the shared queue.
    void convertCVtoRGB();

    // The process-wide queue that runs conversions one at a time.
    static std::shared_ptr<platform::DispatchQueue> conversionQueue();

private:
    struct Conversion;
    void startConversion();
    void convertPlanes(const platform::PixelBuffer& buffer, const uint8_t* luma, const uint8_t* chroma);

    mutable std::mutex mutex_;
    std::shared_ptr<platform::PixelBuffer> pixelBuffer_;
    std::vector<uint8_t> rgbBuffer_;
    std::shared_ptr<Conversion> conversion_;
};

}  // namespace pos
