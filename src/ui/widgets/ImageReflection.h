#pragma once
// The mirrored lower part of an image fading away: a reflection to place under it.
#include <memory>

#include "platform/graphics/Image.h"

namespace pos {

class ImageReflection {
public:
    // Height points of the image's bottom, upside down, from fromAlpha next to the image's
    // edge to toAlpha at the far end. Null for a height of 0.
    static std::shared_ptr<platform::Image> reflectedImageWithHeight(const platform::Image& image, unsigned height,
                                                                     float fromAlpha, float toAlpha);
};

}  // namespace pos
