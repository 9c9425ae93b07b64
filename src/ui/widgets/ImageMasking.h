#pragma once
// An image seen through a mask image: drawn only where the mask has pixels (its alpha), and
// there shown where the mask is dark and hidden where it is light, greys in between.
#include <memory>

#include "platform/graphics/Image.h"

namespace pos {

class ImageMasking {
public:
    // The mask is stretched over the image, at whatever scale it has. The result keeps the
    // image's scale and orientation. Null for an image or mask of no size.
    static std::shared_ptr<platform::Image> maskWithImage(const platform::Image& image, const platform::Image& mask);
};

}  // namespace pos
