#pragma once
// New images cropped at an anchor or scaled to a size: stretched to fill it, fitted inside it
// or covering it, the last two keeping the aspect ratio.
#include <memory>

#include "platform/graphics/Image.h"

namespace pos {

class ImageResizing {
public:
    enum CropMode {
        TopLeft = 0, TopCenter = 1, TopRight = 2, BottomLeft = 3, BottomCenter = 4, BottomRight = 5,
        LeftCenter = 6, RightCenter = 7, Center = 8
    };
    enum ScaleMode { ScaleFill = 0, ScaleFit = 1, ScaleCover = 2 };

    // The crop origin of a mode (an unknown mode is the top left).
    static platform::Point cropOrigin(platform::Size image, platform::Size crop, int mode);
    static std::shared_ptr<platform::Image> cropToSize(const platform::Image& image, platform::Size size, int mode = TopLeft);
    static std::shared_ptr<platform::Image> scaleByFactor(const platform::Image& image, float factor);
    static std::shared_ptr<platform::Image> scaleToSize(const platform::Image& image, platform::Size size, int mode = ScaleFill);
    // Null for an empty image or size: there is nothing to scale to or from.
    static std::shared_ptr<platform::Image> scaleToFillSize(const platform::Image& image, platform::Size size);
    static std::shared_ptr<platform::Image> scaleToFitSize(const platform::Image& image, platform::Size size);
    static std::shared_ptr<platform::Image> scaleToCoverSize(const platform::Image& image, platform::Size size);
    static bool isSideTurned(platform::ImageOrientation orientation);
};

}  // namespace pos
