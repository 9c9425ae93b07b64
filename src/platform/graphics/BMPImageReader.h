#pragma once
// Decodes uncompressed 1-bit BMP file images (palette of two colours) into images.
#include <memory>

#include "platform/foundation/Bytes.h"
#include "platform/graphics/ImageLimits.h"

namespace platform {

class Image;

class BMPImageReader {
public:
    // Largest width or height accepted; bigger headers are refused before any allocation, as
    // are pictures of more than ImageLimits::kMaxPixels.
    static constexpr uint32_t kMaxSide = ImageLimits::kMaxSide;
    static bool acceptsSize(uint64_t width, uint64_t height) { return ImageLimits::decodable(width, height); }

    // Null for anything but a well-formed 1-bit BMP whose rows all lie inside the data.
    static std::shared_ptr<Image> imageWithData(const Bytes& data);
};

}  // namespace platform
