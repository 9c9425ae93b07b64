#pragma once
// Draws into a bitmap in place, with rectangles measured from its top edge.
#include <memory>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "signature/JBIG/BitmapImage/BitmapContextManipulator.h"

namespace pos {

class BitmapDrawManipulator : public BitmapContextManipulator {
public:
    using BitmapContextManipulator::BitmapContextManipulator;

    void drawImage(const platform::Image& image, const platform::Rect& frame);
    void drawEllipseInFrame(const platform::Rect& frame, const platform::Color& color);
};

}  // namespace pos
