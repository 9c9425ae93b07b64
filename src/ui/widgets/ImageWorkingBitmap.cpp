/*
 * Gives image filters a byte buffer to work on: draw fills it from an image, the channel and
 * convolution calls change it, and image turns it back into a picture. Whether alpha matters is
 * decided once, in draw, and applied at the end by image.
 */
#include "ui/widgets/ImageWorkingBitmap.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PixelConvolution.h"

namespace pos {

using namespace platform;

// Whether any pixel of the picture lets what lies under it show through.
bool ImageWorkingBitmap::pictureHasAlpha(const Image& image) {
    const std::vector<uint8_t> rgba = image.rgbaPixels();
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255) return true;
    return false;
}

std::optional<ImageWorkingBitmap> ImageWorkingBitmap::draw(const Image& image, double alpha) {
    // Fractions of a point are dropped and the image is squeezed to fit: 10.7 by 5.2 points become
    // 10 by 5 pixels. Anything under one point on a side gives none.
    const double w = std::floor(image.size().width), h = std::floor(image.size().height);
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    auto context = GraphicsContext::makeImageContext(Size{w, h}, false, 1);
    if (!context) return std::nullopt;
    context->setAlpha(alpha);
    context->drawImage(image, Rect(0, 0, w, h));
    auto drawn = context->makeImage();
    if (!drawn) return std::nullopt;
    ImageWorkingBitmap bitmap;
    bitmap.width = static_cast<int>(w);
    bitmap.height = static_cast<int>(h);
    bitmap.rgba = drawn->rgbaPixels();
    // The source picture is examined, not the drawn bytes.
    bitmap.hasAlpha = alpha < 1 || pictureHasAlpha(image);
    return bitmap;
}

uint8_t ImageWorkingBitmap::clipToByte(float value) {
    // The negated test sends NaN to 0. Both limits are checked before the cast, because converting
    // a float outside the byte's range is undefined; 254.9 becomes 254.
    if (!(value > 0)) return 0;
    if (value >= 255) return 255;
    return static_cast<uint8_t>(value);
}

void ImageWorkingBitmap::applyToColourChannels(const std::function<void(std::vector<float>&)>& operation) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // One buffer is reused for the three channels, in row order. The operation may rewrite the
    // values but must leave at least count of them, as they are read back by index. Alpha is not
    // touched.
    std::vector<float> channel(count);
    for (size_t c = 0; c < 3; ++c) {
        for (size_t i = 0; i < count; ++i) channel[i] = rgba[i * 4 + c];
        operation(channel);
        for (size_t i = 0; i < count; ++i) rgba[i * 4 + c] = clipToByte(channel[i]);
    }
}

bool ImageWorkingBitmap::convolve(const std::vector<int>& kernel, int side, int divisor, int bias) {
    return PixelConvolution::convolveWithBias(rgba, width, height, kernel, side, side, divisor, bias);
}

std::shared_ptr<Image> ImageWorkingBitmap::image(double scale) const {
    if (hasAlpha) return Image::fromPixels(width, height, rgba, scale);
    // The bytes are forced opaque in a copy, so the bitmap itself stays as the filters left it.
    std::vector<uint8_t> opaque = rgba;
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    return Image::fromPixels(width, height, opaque, scale);
}

}  // namespace pos
