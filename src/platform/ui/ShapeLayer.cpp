/*
 * Draws the path into the context, the fill first and the stroke over it, skipping either one when
 * its color is clear.
 */
#include "platform/ui/ShapeLayer.h"

namespace platform {

void ShapeLayer::drawInContext(GraphicsContext& context) {
    if (!path) return;
    // A copy takes the drawing settings, so the stored path stays unchanged.
    BezierPath p = *path;
    p.usesEvenOddFillRule = evenOddFillRule;
    if (!fillColor.isClear()) {
        context.setFillColor(fillColor);
        context.fill(p);
    }
    if (!strokeColor.isClear() && lineWidth > 0 && strokeEnd > strokeStart) {
        p.lineWidth = lineWidth;
        p.lineCap = lineCap;
        p.lineJoin = lineJoin;
        p.miterLimit = miterLimit;
        p.dashPattern = lineDashPattern;
        p.dashPhase = lineDashPhase;
        context.setStrokeColor(strokeColor);
        context.stroke(p);
    }
}

}  // namespace platform
