#include "ui/widgets/ImageMasking.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"

namespace pos {

using namespace platform;

std::shared_ptr<Image> ImageMasking::maskWithImage(const Image& image, const Image& mask) {
    const double w = std::floor(image.size().width * image.scale()), h = std::floor(image.size().height * image.scale());
    if (!(w > 0) || !(h > 0) || mask.pixelWidth() <= 0 || mask.pixelHeight() <= 0) return nullptr;
    auto picture = GraphicsContext::makeImageContext(Size{w, h}, false, 1);
    auto stencil = GraphicsContext::makeImageContext(Size{w, h}, true, 1);
    if (!picture || !stencil) return nullptr;
    picture->drawImage(image, Rect(0, 0, w, h));
    stencil->setFillColor(Color::whiteColor());
    stencil->fillRect(Rect(0, 0, w, h));
    stencil->drawImage(mask, Rect(0, 0, w, h));
    auto drawn = picture->makeImage();
    auto masks = stencil->makeImage();
    if (!drawn || !masks) return nullptr;
    std::vector<uint8_t> rgba = drawn->rgbaPixels();
    const std::vector<uint8_t> grey = masks->grayPixels();
    for (size_t i = 0; i < grey.size(); ++i) rgba[i * 4 + 3] = static_cast<uint8_t>(rgba[i * 4 + 3] * (255 - grey[i]) / 255);
    auto made = Image::fromPixels(static_cast<int>(w), static_cast<int>(h), rgba, image.scale());
    return made ? made->withOrientation(image.orientation()) : nullptr;
}

}  // namespace pos
