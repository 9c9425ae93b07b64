#pragma once
// Pixel filters returning new images: per-channel tone operations (brighten, contrast, gamma,
// invert, sepia), greyscale, uniform opacity and 3 x 3 convolutions. One bitmap pixel stands
// for one point of the image.
#include <memory>

#include "platform/graphics/Image.h"

namespace pos {

class ImageFiltering {
public:
    // c + v on every colour channel, clipped to 0..255; alpha untouched.
    static std::shared_ptr<platform::Image> brightenWithValue(const platform::Image& image, float value);
    // (c − 128) × F + 128 with F = 259 (v + 255) / (255 (259 − v)); null for v = 259, where F
    // has no value.
    static std::shared_ptr<platform::Image> contrastAdjustmentWithValue(const platform::Image& image, float value);
    // 255 × (c / 255)^v.
    static std::shared_ptr<platform::Image> gammaCorrectionWithValue(const platform::Image& image, float value);
    static std::shared_ptr<platform::Image> invert(const platform::Image& image);
    static std::shared_ptr<platform::Image> sepia(const platform::Image& image);
    static std::shared_ptr<platform::Image> grayscale(const platform::Image& image);
    static std::shared_ptr<platform::Image> opacity(const platform::Image& image, float value);
    static std::shared_ptr<platform::Image> edgeDetectionWithBias(const platform::Image& image, int bias);
    static std::shared_ptr<platform::Image> embossWithBias(const platform::Image& image, int bias);
    static std::shared_ptr<platform::Image> sharpenWithBias(const platform::Image& image, int bias);
    static std::shared_ptr<platform::Image> unsharpenWithBias(const platform::Image& image, int bias);
};

}  // namespace pos
