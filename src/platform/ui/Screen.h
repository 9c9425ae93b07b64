#pragma once
// The phone's main screen: 320 x 568 points at two pixels per point.
#include "platform/graphics/Geometry.h"

namespace platform {

class Screen {
public:
    static Screen& main();
    Rect bounds() const { return bounds_; }
    // The bounds less the 20-point status bar.
    Rect applicationFrame() const { return Rect(0, 20, bounds_.width(), bounds_.height() - 20); }
    double scale() const { return scale_; }
    double brightness = 0.5;
    // For tests of the other screen class (480 points tall).
    void setBounds(const Rect& bounds) { bounds_ = bounds; }

private:
    Screen() = default;
    Rect bounds_{0, 0, 320, 568};
    double scale_ = 2;
};

}  // namespace platform
