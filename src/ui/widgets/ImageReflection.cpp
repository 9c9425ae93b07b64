/*
 * Draws the image upside down into a new bitmap at the screen's scale, then fades it by rewriting
 * the alpha byte of every pixel. The drawing context supplies the flipped pixels, and the loop
 * after it works on plain bytes before they become the returned image.
 */
#include "ui/widgets/ImageReflection.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Screen.h"

namespace pos {

using namespace platform;

std::shared_ptr<Image> ImageReflection::reflectedImageWithHeight(const Image& image, unsigned height, float fromAlpha,
                                                                 float toAlpha) {
    if (height == 0 || image.size().width <= 0) return nullptr;
    const double scale = Screen::main().scale();
    const double width = image.size().width, imageHeight = image.size().height;
    auto context = GraphicsContext::makeImageContext(Size{width, static_cast<double>(height)}, false, scale);
    if (!context) return nullptr;
    // Moving down by the image's height and then negating y sends row y to imageHeight - y, so the
    // bottom edge lands at the top. With a 100-point image and a height of 30, points 100 down to
    // 70 are kept.
    context->translate(0, imageHeight);
    context->scale(1, -1);
    context->drawImage(image, Rect(0, 0, width, imageHeight));
    auto drawn = context->makeImage();
    if (!drawn) return nullptr;
    // The fade, row by row: fromAlpha at the top of the result, toAlpha at its bottom.
    std::vector<uint8_t> rgba = drawn->rgbaPixels();
    const int w = drawn->pixelWidth(), h = drawn->pixelHeight();
    for (int y = 0; y < h; ++y) {
        // A single row would divide by zero, so it takes fromAlpha. With 5 rows from 0.6 to 0.2,
        // the middle row gets 0.4 and an alpha byte of 255 becomes 102.
        const double f = h > 1 ? static_cast<double>(y) / (h - 1) : 0;
        const double alpha = fromAlpha + (toAlpha - fromAlpha) * f;
        for (int x = 0; x < w; ++x) {
            uint8_t& a = rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 + 3];
            a = static_cast<uint8_t>(std::lround(a * std::clamp(alpha, 0.0, 1.0)));
        }
    }
    return Image::fromPixels(w, h, rgba, scale);
}

}  // namespace pos
