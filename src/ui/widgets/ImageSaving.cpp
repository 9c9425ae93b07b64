/*
 * Saves images by narrowing every request to one file write: type codes become type identifiers,
 * file URLs become paths, and the shorter overloads fill in PNG and no background. The URL calls
 * lead into the path calls, and the path call taking an identifier does the writing. Saving to the
 * photo album takes a separate route and reports through a callback.
 */
#include "ui/widgets/ImageSaving.h"

#include "platform/graphics/ImageFileWriter.h"
#include "platform/graphics/SavedPhotosAlbum.h"

namespace pos {

using namespace platform;

// One logger serves all callers, built on first use.
Logger& ImageSaving::log() {
    static Logger logger("ImageSaving", false);
    return logger;
}

std::string ImageSaving::utiForType(int type) {
    // The range check must come before the cast, which relies on ImageFileType numbering its
    // values as ImageType does. A code of 7 yields the PNG identifier.
    if (type < PNG || type > TIFF) return ImageFileWriter::uniformTypeIdentifier(ImageFileType::PNG);
    return ImageFileWriter::uniformTypeIdentifier(static_cast<ImageFileType>(type));
}

std::optional<std::string> ImageSaving::extensionForUTI(const std::optional<std::string>& uti) {
    if (!uti) return std::nullopt;
    auto extensions = ImageFileWriter::extensionsForIdentifier(*uti);
    if (extensions.empty()) return std::nullopt;
    return extensions.front();
}

bool ImageSaving::saveToPath(const Image& image, const std::optional<std::filesystem::path>& path,
                             const std::optional<std::string>& uti, const std::optional<Color>& background) {
    if (!path || path->empty()) return false;
    // A missing identifier means PNG, but one that is given and not recognised fails instead of
    // falling back. The overload taking a type code never gets that far with an unknown code,
    // since utiForType has already turned it into PNG.
    auto type = ImageFileWriter::typeForIdentifier(uti.value_or(utiForType(PNG)));
    if (!type) return false;
    return ImageFileWriter::write(image, *path, *type, background);
}

bool ImageSaving::saveToPath(const Image& image, const std::optional<std::filesystem::path>& path, int type,
                             const std::optional<Color>& background) {
    // The explicit optional string selects the identifier overload; passing the int on would call
    // this one again.
    return saveToPath(image, path, std::optional<std::string>(utiForType(type)), background);
}

bool ImageSaving::saveToPath(const Image& image, const std::optional<std::filesystem::path>& path) {
    return saveToPath(image, path, PNG, std::nullopt);
}

bool ImageSaving::saveToURL(const Image& image, const std::optional<URL>& url, const std::optional<std::string>& uti,
                            const std::optional<Color>& background) {
    // The scheme is tested before the path is taken, so a web address is never treated as a local
    // file name.
    if (!url || url->scheme() != "file") return false;
    return saveToPath(image, std::filesystem::path(url->path()), uti, background);
}

bool ImageSaving::saveToURL(const Image& image, const std::optional<URL>& url, int type,
                            const std::optional<Color>& background) {
    return saveToURL(image, url, std::optional<std::string>(utiForType(type)), background);
}

bool ImageSaving::saveToURL(const Image& image, const std::optional<URL>& url) {
    return saveToURL(image, url, PNG, std::nullopt);
}

void ImageSaving::saveToPhotosAlbum(const std::shared_ptr<Image>& image, std::function<void(bool)> completion) {
    SavedPhotosAlbum::writeImage(image, [completion = std::move(completion)](
                                            const std::optional<std::filesystem::path>& asset,
                                            const std::optional<Error>& error) {
        // Success is judged by the presence of an asset, not the absence of an error. The error is
        // logged only when there is no asset, and an empty completion is allowed.
        if (!asset && error) log().log("%s", error->toString().c_str());
        if (completion) completion(asset.has_value());
    });
}

}  // namespace pos
