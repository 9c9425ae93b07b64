#pragma once
// Reads an image file of one of the five written formats (or its bytes) back through that
// format's own decoding library (libpng, libjpeg, giflib, gdk-pixbuf's BMP loader, libtiff).
#include <filesystem>
#include <memory>

#include "platform/foundation/Bytes.h"
#include "platform/graphics/ImageFileWriter.h"

namespace platform {

class ImageFileDecoder {
public:
    // Null when the file is missing, not a well-formed file of that format, truncated, or
    // declares a picture beyond ImageLimits.
    static std::shared_ptr<Image> decode(const std::filesystem::path& path, ImageFileType type);
    // The bytes of a GIF, BMP or TIFF file, told apart by their signature; null as above, and
    // for any other bytes (PNG and JPEG bytes are read by Image::fromData itself).
    static std::shared_ptr<Image> decodeData(const Bytes& data);
};

}  // namespace platform
