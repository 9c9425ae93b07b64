#pragma once
// Closed glyph outlines (heart, user silhouette, cocktail glass, flask, star, a row of stars)
// drawn in a unit square and scaled into the largest square that fits a frame.
#include <cstddef>

#include "platform/graphics/BezierPath.h"

namespace pos {

class BezierPathShapes {
public:
    // The square of the frame's shorter side, centred in a frame of that size at (0, 0).
    static platform::Rect maximumSquareFrameThatFits(const platform::Rect& frame);
    static platform::BezierPath heartShape(const platform::Rect& frame);
    static platform::BezierPath userShape(const platform::Rect& frame);
    static platform::BezierPath martiniShape(const platform::Rect& frame);
    static platform::BezierPath beakerShape(const platform::Rect& frame);
    static platform::BezierPath starShape(const platform::Rect& frame);
    // Stars side by side from x = 0, each centred in its own cell of the frame's width / count.
    static platform::BezierPath stars(std::size_t count, const platform::Rect& frame);
};

}  // namespace pos
