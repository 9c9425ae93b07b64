/*
 * Makes the pictures in two ways: plain fills are written straight into an RGBA array, four bytes
 * a pixel and row by row, while the signature is drawn through a graphics context. Single pixels
 * are set after the fill, so they replace it.
 */
#include "SignatureImages.h"

#include <cmath>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"

namespace pos::test {

std::shared_ptr<platform::Image> filledImage(int width, int height, platform::Pixel fill,
                                             const std::vector<PixelAt>& pixels) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = fill.r;
        rgba[i + 1] = fill.g;
        rgba[i + 2] = fill.b;
        rgba[i + 3] = fill.a;
    }
    for (const auto& p : pixels) {
        // Coordinates must lie inside the picture, as nothing checks them. At width 4, pixel (1,
        // 2) starts at byte (2 * 4 + 1) * 4 = 36.
        uint8_t* at = &rgba[(size_t(p.y) * width + p.x) * 4];
        at[0] = p.colour.r;
        at[1] = p.colour.g;
        at[2] = p.colour.b;
        at[3] = p.colour.a;
    }
    return platform::Image::fromPixels(width, height, rgba);
}

std::shared_ptr<platform::Image> whiteImage(int width, int height, const std::vector<PixelAt>& pixels) {
    return filledImage(width, height, kWhite, pixels);
}

std::shared_ptr<platform::Image> signatureImage() {
    auto context = platform::GraphicsContext::makeImageContext(platform::Size{256, 80}, true, 1);
    context->setFillColor(platform::Color::whiteColor());
    context->fillRect(platform::Rect(0, 0, 256, 80));
    context->setStrokeColor(platform::Color::blackColor());
    context->setLineWidth(3);
    context->moveTo({12, 60});
    // The wave stays between y = 15 and 65, inside the 80 rows.
    for (int x = 12; x < 244; x += 4) context->addLineTo({double(x), 40 + 25 * std::sin(x / 11.0)});
    context->strokePath();
    context->moveTo({40, 10});
    context->addLineTo({90, 70});
    context->addLineTo({150, 15});
    context->strokePath();
    return context->makeImage();
}

}  // namespace pos::test
