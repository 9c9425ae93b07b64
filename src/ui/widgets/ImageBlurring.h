#pragma once
// A 5 x 5 Gaussian blur of an image's pixels, with a bias added before the division.
#include <memory>

#include "platform/graphics/Image.h"

namespace pos {

class ImageBlurring {
public:
    // The two outer rows and columns, where the neighbourhood leaves the image, are copied.
    static std::shared_ptr<platform::Image> gaussianBlurWithBias(const platform::Image& image, int bias);
};

}  // namespace pos
