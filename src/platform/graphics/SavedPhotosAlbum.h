#pragma once
// The saved-photos album: a folder in the application's home ("Media/DCIM") that images are
// written into in the background, one PNG file each.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"

namespace platform {

class Image;

class SavedPhotosAlbum {
public:
    static constexpr const char* kErrorDomain = "SavedPhotosAlbum";
    static constexpr long kWriteFailed = -3302;

    // The file written, or the error; called once on the main queue after the write ended.
    using Completion = std::function<void(const std::optional<std::filesystem::path>& assetPath,
                                          const std::optional<Error>& error)>;

    static std::filesystem::path folder();
    // Copies the image's pixels at once; the write runs on a global queue.
    static void writeImage(const std::shared_ptr<Image>& image, Completion completion);
};

}  // namespace platform
