#pragma once
// The automatic corrections. Without a filter engine on this platform both return the image
// unchanged.
#include <memory>

#include "platform/graphics/Image.h"

namespace pos {

class ImageEnhancing {
public:
    static std::shared_ptr<platform::Image> autoEnhance(const std::shared_ptr<platform::Image>& image) { return image; }
    static std::shared_ptr<platform::Image> redEyeCorrection(const std::shared_ptr<platform::Image>& image) { return image; }
};

}  // namespace pos
