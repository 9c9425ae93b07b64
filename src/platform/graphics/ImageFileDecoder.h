#pragma once
// Reads an image file of one of the five written formats back through that format's own
// decoding library (libpng, libjpeg, giflib, gdk-pixbuf's BMP loader, libtiff).
#include <filesystem>
#include <memory>

#include "platform/graphics/ImageFileWriter.h"

namespace platform {

class ImageFileDecoder {
public:
    // Null when the file is missing, not a well-formed file of that format, truncated, or
    // declares a picture beyond ImageLimits.
    static std::shared_ptr<Image> decode(const std::filesystem::path& path, ImageFileType type);
};

}  // namespace platform
