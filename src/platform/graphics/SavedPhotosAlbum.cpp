/*
 * Saves images as numbered PNG files in the album folder. The caller's thread encodes the PNG, a
 * global queue writes it under a lock, and the main queue receives the outcome.
 */
#include "platform/graphics/SavedPhotosAlbum.h"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"

namespace platform {

namespace {

// Held from the choice of a name until its file is closed; otherwise two writes could pick the
// same free name.
std::mutex albumWriteMutex;

// The next free "IMG_0001.PNG"-style name; called under the album's lock.
std::filesystem::path nextAssetPath(const std::filesystem::path& dir) {
    // The search starts at 1 each time, so the number of a deleted file is used again. Four digits
    // are a minimum: 10000 gives IMG_10000.PNG.
    for (unsigned n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04u.PNG", n);
        auto candidate = dir / name;
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec)) return candidate;
    }
}

}  // namespace

std::filesystem::path SavedPhotosAlbum::folder() { return Paths::home() / "Media" / "DCIM"; }

void SavedPhotosAlbum::writeImage(const std::shared_ptr<Image>& image, Completion completion) {
    // A null image and a failed encoding both become an empty optional, reported as an error from
    // the queue.
    std::optional<Bytes> png = image ? image->pngData() : std::nullopt;
    DispatchQueue::global()->async([png = std::move(png), completion = std::move(completion)] {
        std::optional<std::filesystem::path> written;
        std::optional<Error> error;
        if (!png) {
            error = Error{kErrorDomain, kWriteFailed, "no image data to write", {}};
        } else {
            std::lock_guard lock(albumWriteMutex);
            std::error_code ec;
            std::filesystem::create_directories(folder(), ec);
            auto path = nextAssetPath(folder());
            // No file is opened if the folder could not be made.
            FILE* file = ec ? nullptr : std::fopen(path.c_str(), "wb");
            const bool ok = file && std::fwrite(png->data(), 1, png->size(), file) == png->size();
            const bool closed = file && std::fclose(file) == 0;
            if (ok && closed)
                written = path;
            else
                error = Error{kErrorDomain, kWriteFailed, "the album could not be written", {}};
        }
        // The lock is already released here, so the completion may start another write.
        if (!completion) return;
        DispatchQueue::main()->async([completion, written, error] { completion(written, error); });
    });
}

}  // namespace platform
