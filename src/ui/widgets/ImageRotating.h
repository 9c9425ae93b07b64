#pragma once
// New images turned by an angle (the canvas grows to hold them) or mirrored, and images whose
// pixels turn inside the same frame.
#include <memory>

#include "platform/graphics/Image.h"

namespace pos {

class ImageRotating {
public:
    static constexpr float kRadiansPerDegree = 0.017453293f;

    // Null when the turned size is empty or no bitmap can be made.
    static std::shared_ptr<platform::Image> rotateInRadians(const platform::Image& image, double radians,
                                                            bool flipOverHorizontalAxis, bool verticalAxis);
    static std::shared_ptr<platform::Image> rotateInRadians(const platform::Image& image, float radians);
    static std::shared_ptr<platform::Image> rotateInDegrees(const platform::Image& image, float degrees);
    static std::shared_ptr<platform::Image> verticalFlip(const platform::Image& image);
    static std::shared_ptr<platform::Image> horizontalFlip(const platform::Image& image);
    // The pixels turned about the centre; corners leaving the frame are lost, uncovered
    // pixels are transparent.
    static std::shared_ptr<platform::Image> rotateImagePixelsInRadians(const platform::Image& image, float radians);
    static std::shared_ptr<platform::Image> rotateImagePixelsInDegrees(const platform::Image& image, float degrees);
};

}  // namespace pos
