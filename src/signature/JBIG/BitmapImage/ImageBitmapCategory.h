#pragma once
// The image's bitmap operations: its BitmapImage, and scaling through that bitmap.
#include <memory>

#include "platform/graphics/Geometry.h"
#include "signature/JBIG/BitmapImage/BitmapImage.h"

namespace platform {
class Image;
}

namespace pos {

class ImageBitmapCategory {
public:
    static std::unique_ptr<BitmapImage> bitmapImage(const platform::Image& image);
    static std::shared_ptr<platform::Image> imageFromImageBitmapRep(BitmapImage& bitmap);
    // Sizes are rounded to whole numbers; null when the bitmap cannot be made.
    static std::shared_ptr<platform::Image> imageByScalingToSize(const platform::Image& image, platform::Size size);
    static std::shared_ptr<platform::Image> imageFittingFrame(const platform::Image& image, platform::Size frame);
    static std::shared_ptr<platform::Image> imageFillingFrame(const platform::Image& image, platform::Size frame);
};

}  // namespace pos
