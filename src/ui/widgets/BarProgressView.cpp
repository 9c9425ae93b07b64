/*
 * Drawing goes from back to front: the capsule's background, its outline, then the progress shape
 * built by fillProgress. The setters store a value and ask for a redraw, so the geometry is worked
 * out afresh from the current bounds and progress at each draw.
 */
#include "ui/widgets/BarProgressView.h"

#include <cmath>

#include "platform/graphics/BezierPath.h"

using namespace platform;

namespace pos {

BarProgressView::BarProgressView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
    // With the clear background, this lets what lies behind show around the rounded ends.
    setOpaque(false);
}

void BarProgressView::setProgress(float progress) {
    progress_ = progress;
    setNeedsDisplay();
}

void BarProgressView::setLineColor(const Color& c) {
    lineColor_ = c;
    setNeedsDisplay();
}

void BarProgressView::setProgressColor(const Color& c) {
    progressColor_ = c;
    setNeedsDisplay();
}

void BarProgressView::setProgressRemainingColor(const Color& c) {
    progressRemainingColor_ = c;
    setNeedsDisplay();
}

void BarProgressView::drawRect(GraphicsContext& context, const Rect&) {
    const Rect b = bounds();
    const double radius = b.height() / 2 - 2;
    // The 2 point stroke is centred on this inset of 2, so it covers 1 to 3 points from the edge.
    // The progress shape starts at 4, leaving a gap of 1.
    BezierPath outer = BezierPath::roundedRect(Rect(2, 2, b.width() - 4, b.height() - 4), radius);
    outer.lineWidth = 2;
    context.setFillColor(progressRemainingColor_);
    context.fill(outer);
    context.setStrokeColor(lineColor_);
    context.stroke(outer);
    fillProgress(context);
}

// The filled part: the left cap as soon as there is progress, then the straight middle up
// to the progress, and at the end the part of the right cap the progress reaches.
void BarProgressView::fillProgress(GraphicsContext& context) {
    const Rect b = bounds();
    const double w = b.width(), h = b.height();
    const double r = h / 2 - 4;
    const double a = progress_ * w;
    // The x where the right cap begins. At 120 x 20, r is 6, the left cap ends at 10 and e is 110.
    const double e = w - r - 4;
    if (a <= 0) return;
    const double midY = h / 2;
    BezierPath path;
    path.moveTo({4, midY});
    path.addArc({r + 4, midY}, r, M_PI, 3 * M_PI / 2, true);  // top half of the left cap
    // Below the cap's width the whole left cap is drawn: progress 0.05 gives a = 6 but fills up to
    // x = 10.
    if (a < r + 4) {
        path.lineTo({r + 4, h - 4});
        path.addArc({r + 4, midY}, r, M_PI / 2, M_PI, true);
    } else if (a <= e) {
        path.lineTo({a, 4});
        path.lineTo({a, h - 4});
        path.lineTo({r + 4, h - 4});
        path.addArc({r + 4, midY}, r, M_PI / 2, M_PI, true);
    } else {
        // The angle at which the cap's circle reaches x = a. At progress 0.95, a is 114 and acos(4
        // / 6) is about 0.84 radians.
        double theta = std::acos((a - e) / r);
        // Past the cap's tip, at x = 116 in that example, the ratio exceeds 1 and acos gives NaN;
        // zero fills the whole cap.
        if (std::isnan(theta)) theta = 0;
        path.lineTo({e, 4});
        path.addArc({e, midY}, r, -M_PI / 2, -theta, true);
        path.lineTo({a, midY});
        path.addArc({e, midY}, r, theta, M_PI / 2, true);
        path.lineTo({r + 4, h - 4});
        path.addArc({r + 4, midY}, r, M_PI / 2, M_PI, true);
    }
    path.close();
    context.setFillColor(progressColor_);
    context.fill(path);
}

}  // namespace pos
