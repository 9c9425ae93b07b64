#include "sim/host/SignatureStore.h"

#include "sim/host/HostFields.h"
#include "sim/host/SignatureImage.h"

namespace sim {

void SignatureStore::setFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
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
    if (!where.empty()) {
        std::error_code error;
        std::filesystem::create_directories(where, error);
        const auto path = where / (std::to_string(signature.trace) + ".png");
        if (SignatureImage::writePNG(*decoded.pixels, path)) signature.pngPath = path.string();
    }
    journal_.addSignature(signature);
}

}  // namespace sim
