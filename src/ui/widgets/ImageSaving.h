#pragma once
// Writes images to files as PNG, JPEG, GIF, BMP or TIFF, and into the saved-photos album.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace pos {

class ImageSaving {
public:
    enum ImageType { PNG = 0, JPEG = 1, GIF = 2, BMP = 3, TIFF = 4 };

    // The file type of a type code ("public.png" for an unknown code).
    static std::string utiForType(int type);
    // The first file-name extension of a file type; none for none or an unknown type.
    static std::optional<std::string> extensionForUTI(const std::optional<std::string>& uti);

    // False for no URL (or one that is not a file URL), an unknown file type or a failed write.
    static bool saveToURL(const platform::Image& image, const std::optional<platform::URL>& url,
                          const std::optional<std::string>& uti, const std::optional<platform::Color>& background);
    static bool saveToURL(const platform::Image& image, const std::optional<platform::URL>& url, int type,
                          const std::optional<platform::Color>& background);
    static bool saveToURL(const platform::Image& image, const std::optional<platform::URL>& url);
    static bool saveToPath(const platform::Image& image, const std::optional<std::filesystem::path>& path,
                           const std::optional<std::string>& uti, const std::optional<platform::Color>& background);
    static bool saveToPath(const platform::Image& image, const std::optional<std::filesystem::path>& path, int type,
                           const std::optional<platform::Color>& background);
    static bool saveToPath(const platform::Image& image, const std::optional<std::filesystem::path>& path);

    // Writes into the album in the background; the completion hears once, on the main queue,
    // after the write has ended, whether it succeeded.
    static void saveToPhotosAlbum(const std::shared_ptr<platform::Image>& image, std::function<void(bool saved)> completion);

    static platform::Logger& log();
};

}  // namespace pos
