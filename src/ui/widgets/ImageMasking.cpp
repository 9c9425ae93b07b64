#include "ui/widgets/ImageMasking.h"

#include <cmath>
#include <optional>
#include <vector>

#include "platform/graphics/GraphicsContext.h"

namespace pos {

using namespace platform;

namespace {

// The image drawn over a w x h bitmap through a clip to the mask's own pixels: a pixel keeps
// as much of its alpha as the mask has there.
std::shared_ptr<Image> drawClippedToMask(const Image& image, const Image& mask, double w, double h) {
    auto context = GraphicsContext::makeImageContext(Size{w, h}, false, 1);
    if (!context) return nullptr;
    context->setShouldAntialias(true);
    context->clipToMask(Rect(0, 0, w, h), mask.withScale(mask.scale()));
    context->drawImage(image, Rect(0, 0, w, h));
    return context->makeImage();
}

// The mask stretched over w x h pixels, as one luminance byte per pixel of its own colour
// (not of its colour over any background, so its alpha counts once, in the clip).
std::optional<std::vector<uint8_t>> maskLuminance(const Image& mask, double w, double h) {
    auto context = GraphicsContext::makeImageContext(Size{w, h}, false, 1);
    if (!context) return std::nullopt;
    context->drawImage(mask, Rect(0, 0, w, h));
    auto stretched = context->makeImage();
    if (!stretched) return std::nullopt;
    const std::vector<uint8_t> rgba = stretched->rgbaPixels();
    std::vector<uint8_t> luminance(rgba.size() / 4);
    for (size_t i = 0; i < luminance.size(); ++i) {
        const double luma = 0.299 * rgba[i * 4] + 0.587 * rgba[i * 4 + 1] + 0.114 * rgba[i * 4 + 2];
        luminance[i] = static_cast<uint8_t>(std::lround(std::min(255.0, luma)));
    }
    return luminance;
}

}  // namespace

std::shared_ptr<Image> ImageMasking::maskWithImage(const Image& image, const Image& mask) {
    // The stored pixels are masked as they stand; the result is shown turned as the image is.
    const double w = image.pixelWidth(), h = image.pixelHeight();
    if (!(w > 0) || !(h > 0) || mask.pixelWidth() <= 0 || mask.pixelHeight() <= 0) return nullptr;
    auto clipped = drawClippedToMask(*image.withOrientation(ImageOrientation::Up)->withScale(1), mask, w, h);
    const auto luminance = maskLuminance(mask, w, h);
    if (!clipped || !luminance) return nullptr;
    // The mask's luminance then works as an inverse alpha: black lets the image through.
    std::vector<uint8_t> rgba = clipped->rgbaPixels();
    for (size_t i = 0; i < luminance->size(); ++i)
        rgba[i * 4 + 3] = static_cast<uint8_t>(std::lround(rgba[i * 4 + 3] * (255 - (*luminance)[i]) / 255.0));
    auto made = Image::fromPixels(static_cast<int>(w), static_cast<int>(h), rgba, image.scale());
    return made ? made->withOrientation(image.orientation()) : nullptr;
}

}  // namespace pos
