#pragma once
// Cuts a bitmap down to a rectangle (y from the bottom, or from the top) or an ellipse.
#include <memory>

#include "platform/graphics/Geometry.h"
#include "signature/JBIG/BitmapImage/BitmapContextManipulator.h"

namespace pos {

class BitmapCropManipulator : public BitmapContextManipulator {
public:
    using BitmapContextManipulator::BitmapContextManipulator;

    void cropFrame(const platform::Rect& frame);
    void cropTopFrame(const platform::Rect& frame);
    void cropTopEllipse(const platform::Rect& frame);
    // The part under the frame (y from the bottom) as a new image; the bitmap is unchanged.
    std::shared_ptr<platform::Image> croppedImageWithFrame(const platform::Rect& frame);

private:
    platform::Rect topOrigin(const platform::Rect& frame) const;
};

}  // namespace pos
