/*
 * Turns each request's image into one journal entry, decoded or malformed, and writes the decoded
 * ones to a folder as PNG files. The entry does not depend on the folder: if none is set, it
 * cannot be made private or the write fails, the pixels are still recorded, without a path. The
 * mutex guards the folder's path, and keep holds it only while copying that path.
 */
#include "sim/host/SignatureStore.h"

#include "platform/foundation/Paths.h"
#include "sim/host/HostFields.h"
#include "sim/host/SignatureImage.h"

namespace sim {

namespace {

// The pictures are the cardholders' signatures: the folder is its owner's only (0700), and so
// are the pictures an earlier run left in it readable by others.
bool makePrivate(const std::filesystem::path& folder) {
    if (!platform::Paths::createPrivateDirectory(folder)) return false;
    std::error_code error;
    // Replaces the mode outright, so a folder that was open to others loses those rights.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
    return !error;
}

void makePicturesPrivate(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        // Links are passed over because setting permissions follows them and would change a file
        // elsewhere.
        if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace, ignored);
    }
}

}  // namespace

void SignatureStore::setFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
    std::error_code error;
    // A folder that does not exist yet is not created here; keep creates it with the first decoded
    // picture.
    if (!folder.empty() && std::filesystem::is_directory(folder, error) && makePrivate(folder)) makePicturesPrivate(folder);
}

std::filesystem::path SignatureStore::folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

void SignatureStore::keep(const HostRequest& request) {
    if (!request.fields.contains("image")) return;
    HostJournal::Signature signature;
    signature.messageId = request.messageId;
    signature.serial = request.serial;
    // A request without a readable trace is filed under 0, so its picture is 0.png.
    signature.trace = HostFields::number(request.fields, "trace").value_or(0);
    const auto& image = request.fields.at("image");
    const auto decoded = image.is_string()
                             ? SignatureImage::decode(image.get<std::string>(), HostFields::number(request.fields, "imageLen"))
                             : SignatureImage::Decoded{std::nullopt, "image is no text"};
    if (!decoded.pixels) {
        signature.state = HostJournal::SignatureState::Malformed;
        signature.reason = decoded.reason;
        journal_.addSignature(signature);
        return;
    }
    signature.width = decoded.pixels->width;
    signature.height = decoded.pixels->height;
    signature.ink = decoded.pixels->ink;
    const std::filesystem::path where = folder();
    if (!where.empty() && makePrivate(where)) {
        const auto path = where / (std::to_string(signature.trace) + ".png");
        if (SignatureImage::writePNG(*decoded.pixels, path)) signature.pngPath = path.string();
    }
    // Added last so that the entry carries the PNG's path when there is one.
    journal_.addSignature(signature);
}

}  // namespace sim
