/*
 * Each filter draws the image into a working bitmap, changes the pixels there and makes a new
 * image from it, so the source stays as it was; a bitmap that can't be made gives null.
 * Per-channel filters pass a function to toneOperation, and the kernel filters other than edge
 * detection go through convolved.
 */
#include "ui/widgets/ImageFiltering.h"

#include <cmath>

#include "platform/graphics/PixelConvolution.h"
#include "ui/widgets/ImageWorkingBitmap.h"

namespace pos {

using namespace platform;

namespace {

constexpr float kContrastPole = 259;

// The bitmap is drawn upright already: a result that keeps the picture's scale keeps it upright,
// as turning it by the picture's orientation once more would turn it twice.
std::shared_ptr<Image> toneOperation(const Image& image, const std::function<void(std::vector<float>&)>& operation,
                                     bool keepScale) {
    auto bitmap = ImageWorkingBitmap::draw(image);
    if (!bitmap) return nullptr;
    bitmap->applyToColourChannels(operation);
    return bitmap->image(keepScale ? image.scale() : 1);
}

std::shared_ptr<Image> convolved(const Image& image, const std::vector<int>& kernel, int side, int divisor, int bias) {
    auto bitmap = ImageWorkingBitmap::draw(image);
    if (!bitmap || !bitmap->convolve(kernel, side, divisor, bias)) return nullptr;
    return bitmap->image();
}

}  // namespace

std::shared_ptr<Image> ImageFiltering::brightenWithValue(const Image& image, float value) {
    return toneOperation(image, [value](std::vector<float>& c) { for (float& v : c) v += value; }, true);
}

std::shared_ptr<Image> ImageFiltering::contrastAdjustmentWithValue(const Image& image, float value) {
    if (value == kContrastPole) return nullptr;
    // The factor stretches the distance from 128, which itself stays put. Value 0 gives 1 and
    // changes nothing, −255 gives 0 and turns all to 128, and 100 gives about 2.27, which takes
    // 178 to about 241.
    const float factor = (259.0f * (value + 255.0f)) / (255.0f * (kContrastPole - value));
    return toneOperation(image, [factor](std::vector<float>& c) { for (float& v : c) v = (v - 128) * factor + 128; },
                         true);
}

std::shared_ptr<Image> ImageFiltering::gammaCorrectionWithValue(const Image& image, float value) {
    return toneOperation(image, [value](std::vector<float>& c) {
        // Scaling to 0..1 first keeps 0 and 255 in place for positive exponents: exponent 2 takes
        // 128 to about 64.
        for (float& v : c) v = std::pow(v / 255.0f, value) * 255.0f;
    }, false);
}

std::shared_ptr<Image> ImageFiltering::invert(const Image& image) {
    return toneOperation(image, [](std::vector<float>& c) { for (float& v : c) v = v * -1 + 255; }, false);
}

std::shared_ptr<Image> ImageFiltering::sepia(const Image& image) {
    auto bitmap = ImageWorkingBitmap::draw(image);
    if (!bitmap) return nullptr;
    static constexpr float kTone[3][3] = {{0.393f, 0.769f, 0.189f}, {0.349f, 0.686f, 0.168f}, {0.272f, 0.534f, 0.131f}};
    for (size_t i = 0; i + 3 < bitmap->rgba.size(); i += 4) {
        // All three channels are read before any is written, as each output mixes them all. White
        // gives sums of about 344, 307 and 239, so the first two need the clip.
        const float r = bitmap->rgba[i], g = bitmap->rgba[i + 1], b = bitmap->rgba[i + 2];
        for (size_t out = 0; out < 3; ++out)
            bitmap->rgba[i + out] = ImageWorkingBitmap::clipToByte(r * kTone[out][0] + g * kTone[out][1] + b * kTone[out][2]);
    }
    return bitmap->image();
}

std::shared_ptr<Image> ImageFiltering::grayscale(const Image& image) {
    auto bitmap = ImageWorkingBitmap::draw(image);
    if (!bitmap) return nullptr;
    auto drawn = bitmap->image();
    const std::vector<uint8_t> grey = drawn->grayPixels();
    for (size_t i = 0; i < grey.size(); ++i) {
        bitmap->rgba[i * 4] = bitmap->rgba[i * 4 + 1] = bitmap->rgba[i * 4 + 2] = grey[i];
        // The result is opaque, even where the picture was transparent.
        bitmap->rgba[i * 4 + 3] = 255;
    }
    return bitmap->image(image.scale());
}

std::shared_ptr<Image> ImageFiltering::opacity(const Image& image, float value) {
    auto bitmap = ImageWorkingBitmap::draw(image, value);
    return bitmap ? bitmap->image() : nullptr;
}

std::shared_ptr<Image> ImageFiltering::edgeDetectionWithBias(const Image& image, int) {
    auto bitmap = ImageWorkingBitmap::draw(image);
    if (!bitmap) return nullptr;
    // The weights add up to 0, so flat areas turn black and only differences from the neighbours
    // remain.
    static constexpr float kEdges[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
    const int w = bitmap->width, h = bitmap->height;
    bitmap->applyToColourChannels([w, h](std::vector<float>& c) { c = PixelConvolution::filter3x3(c, w, h, kEdges); });
    return bitmap->image();
}

std::shared_ptr<Image> ImageFiltering::embossWithBias(const Image& image, int bias) {
    return convolved(image, {-2, 0, 0, 0, 1, 0, 0, 0, 2}, 3, 1, bias);
}

// The weights add up to 1, so flat areas keep their value, while a 110 among 100s becomes 990 −
// 800 = 190.
std::shared_ptr<Image> ImageFiltering::sharpenWithBias(const Image& image, int bias) {
    return convolved(image, {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 3, 1, bias);
}

// Weights and divisor are both 9 in total, which sharpens more mildly: a 110 among 100s becomes
// (1870 − 800) / 9, about 119.
std::shared_ptr<Image> ImageFiltering::unsharpenWithBias(const Image& image, int bias) {
    return convolved(image, {-1, -1, -1, -1, 17, -1, -1, -1, -1}, 3, 9, bias);
}

}  // namespace pos
