/*
 * Blurs by convolving a bitmap copy of the image, and returns null when drawing or convolving
 * fails.
 */
#include "ui/widgets/ImageBlurring.h"

#include "ui/widgets/ImageWorkingBitmap.h"

namespace pos {

using namespace platform;

std::shared_ptr<Image> ImageBlurring::gaussianBlurWithBias(const Image& image, int bias) {
    // The weights add up to 256, the divisor below, so without bias flat areas keep their value.
    static const std::vector<int> kGaussian{1, 4,  6,  4,  1, 4, 16, 24, 16, 4, 6, 24, 36,
                                            24, 6, 4, 16, 24, 16, 4, 1, 4, 6, 4, 1};
    auto bitmap = ImageWorkingBitmap::draw(image);
    if (!bitmap || !bitmap->convolve(kGaussian, 5, 256, bias)) return nullptr;
    return bitmap->image();
}

}  // namespace pos
