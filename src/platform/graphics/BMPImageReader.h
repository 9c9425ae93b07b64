#pragma once
// Decodes uncompressed 1-bit BMP file images (palette of two colours) into images.
#include <memory>

#include "platform/foundation/Bytes.h"

namespace platform {

class Image;

class BMPImageReader {
public:
    // Largest width or height accepted; bigger headers are refused before any allocation.
    static constexpr uint32_t kMaxSide = 16384;

    // Null for anything but a well-formed 1-bit BMP whose rows all lie inside the data.
    static std::shared_ptr<Image> imageWithData(const Bytes& data);
};

}  // namespace platform
