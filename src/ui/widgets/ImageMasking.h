#pragma once
// An image seen through a mask image: where the mask is black the image shows, where it is
// white the image is transparent, greys in between.
#include <memory>

#include "platform/graphics/Image.h"

namespace pos {

class ImageMasking {
public:
    // The mask is stretched over the image. Null for an image or mask of no size.
    static std::shared_ptr<platform::Image> maskWithImage(const platform::Image& image, const platform::Image& mask);
};

}  // namespace pos
