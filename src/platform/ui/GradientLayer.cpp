/*
 * Paints a list of colours across the layer's bounds, along a line or outward from a point, after
 * scaling the unit-square start and end points to those bounds.
 */
#include "platform/ui/GradientLayer.h"

#include <cmath>

namespace platform {

void GradientLayer::drawInContext(GraphicsContext& context) {
    if (colors.empty()) return;
    Rect b = bounds();
    Gradient g{colors, locations};
    Point start{b.minX() + startPoint.x * b.width(), b.minY() + startPoint.y * b.height()};
    Point end{b.minX() + endPoint.x * b.width(), b.minY() + endPoint.y * b.height()};
    context.save();
    context.clipToRect(b);
    if (radial) {
        // The end point only sets the radius: (0.5, 0) to (0.5, 1) in bounds 40 high gives 40.
        double r = std::hypot(end.x - start.x, end.y - start.y);
        context.drawRadialGradient(g, start, 0, start, r, DrawsBeforeStart | DrawsAfterEnd);
    } else {
        context.drawLinearGradient(g, start, end, DrawsBeforeStart | DrawsAfterEnd);
    }
    context.restore();
}

}  // namespace platform
