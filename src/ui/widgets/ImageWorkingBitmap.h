#pragma once
// The bitmap the image filters work on: the image drawn upright at one pixel per point, as rows
// of red, green, blue and alpha bytes. Its alpha counts only when the picture has alpha (or is
// drawn translucent): the image made of a bitmap without it is opaque, whatever a filter did to
// the alpha bytes.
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
    static bool pictureHasAlpha(const platform::Image& image);

    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool hasAlpha = true;

    // Applies the operation to each colour channel (red, green, blue) as floats, clipping the
    // results to 0..255 and cutting the fractions.
    void applyToColourChannels(const std::function<void(std::vector<float>& channel)>& operation);
    // Runs the convolution over all four bytes of every pixel.
    [[nodiscard]] bool convolve(const std::vector<int>& kernel, int side, int divisor, int bias);
    // The bitmap as an upright image with the given scale.
    std::shared_ptr<platform::Image> image(double scale = 1) const;
    static uint8_t clipToByte(float value);
};

}  // namespace pos
