#pragma once
// The bitmap the image filters work on: the image drawn at one pixel per point, as rows of
// red, green, blue and alpha bytes.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Image.h"

namespace pos {

class ImageWorkingBitmap {
public:
    // None for an image of no size.
    static std::optional<ImageWorkingBitmap> draw(const platform::Image& image, double alpha = 1);

    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    // Applies the operation to each colour channel (red, green, blue) as floats, clipping the
    // results to 0..255 and cutting the fractions.
    void applyToColourChannels(const std::function<void(std::vector<float>& channel)>& operation);
    // Runs the convolution over all four bytes of every pixel.
    [[nodiscard]] bool convolve(const std::vector<int>& kernel, int side, int divisor, int bias);
    // The bitmap as an image with the given scale and orientation.
    std::shared_ptr<platform::Image> image(double scale = 1,
                                           platform::ImageOrientation orientation = platform::ImageOrientation::Up) const;
    static uint8_t clipToByte(float value);
};

}  // namespace pos
