#pragma once
// Writes an image to a file in one of five formats, each through the library made for it:
// PNG (Cairo's libpng), JPEG (libjpeg), GIF (giflib), BMP (gdk-pixbuf) and TIFF (libtiff).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"

namespace platform {

class Image;

enum class ImageFileType { PNG = 0, JPEG = 1, GIF = 2, BMP = 3, TIFF = 4 };

class ImageFileWriter {
public:
    // The uniform type identifiers of the five formats ("public.png", ...).
    static std::string uniformTypeIdentifier(ImageFileType type);
    // The format of an identifier; none for one this writer does not know.
    static std::optional<ImageFileType> typeForIdentifier(const std::string& identifier);
    // The file-name extensions of an identifier's declaration, the preferred one first.
    static std::vector<std::string> extensionsForIdentifier(const std::string& identifier);

    // Formats without transparency (JPEG, BMP, GIF) lay the image over the background colour
    // (white when none is given). JPEG is written at full quality. False when the file
    // cannot be written.
    [[nodiscard]] static bool write(const Image& image, const std::filesystem::path& path, ImageFileType type,
                                    const std::optional<Color>& background = std::nullopt);
};

}  // namespace platform
