/*
 * Draws a progress fraction as a pie or a ring. The setters store their value and mark the view
 * for redrawing; the next drawRect turns progress_ into an end angle and passes it to drawRing or
 * drawPie, as annular_ decides. Both shapes take their radius from the view's width and are
 * centred on its bounds.
 */
#include "ui/widgets/RoundProgressView.h"

#include <cmath>

#include "platform/graphics/BezierPath.h"

using namespace platform;

namespace pos {

namespace {
// Angle 0 points right, so a quarter turn back puts the start at the top.
constexpr double kStartAngle = -M_PI / 2;
constexpr double kRingWidth = 5;
}  // namespace

RoundProgressView::RoundProgressView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
    setOpaque(false);
}

// The value is kept as given, without clamping; 0 to 1 covers exactly one turn.
void RoundProgressView::setProgress(float progress) {
    progress_ = progress;
    setNeedsDisplay();
}

void RoundProgressView::setProgressTintColor(const Color& c) {
    progressTintColor_ = c;
    setNeedsDisplay();
}

void RoundProgressView::setBackgroundTintColor(const Color& c) {
    backgroundTintColor_ = c;
    setNeedsDisplay();
}

void RoundProgressView::setAnnular(bool annular) {
    annular_ = annular;
    setNeedsDisplay();
}

void RoundProgressView::drawRect(GraphicsContext& context, const Rect&) {
    // A progress of 0.25 ends at angle 0, three o'clock; 1 ends at 3π/2, back at the top.
    const double endAngle = kStartAngle + progress_ * 2 * M_PI;
    if (annular_)
        drawRing(context, endAngle);
    else
        drawPie(context, endAngle);
}

void RoundProgressView::drawRing(GraphicsContext& context, double endAngle) {
    const Rect b = bounds();
    const Point centre{b.midX(), b.midY()};
    // A stroke is centred on its path, so half the ring width lies outside the radius: a 37-point
    // view gives 16, and the outer edge at 18.5 just meets the bounds.
    const double radius = (b.width() - kRingWidth) / 2;
    BezierPath background = BezierPath::arc(centre, radius, kStartAngle, 3 * M_PI / 2, true);
    background.lineWidth = kRingWidth;
    background.lineCap = LineCap::Round;
    context.setStrokeColor(backgroundTintColor_);
    context.stroke(background);
    // Stroked after the full background ring, so that it covers the part already done.
    BezierPath arc = BezierPath::arc(centre, radius, kStartAngle, endAngle, true);
    arc.lineWidth = kRingWidth;
    arc.lineCap = LineCap::Round;
    context.setStrokeColor(progressTintColor_);
    context.stroke(arc);
}

void RoundProgressView::drawPie(GraphicsContext& context, double endAngle) {
    const Rect b = bounds();
    // The inset keeps the outline's outer half within the bounds. At 37 points the circle is 33
    // across, which matches the wedge's radius of 16.5 below.
    const Rect circle = b.insetBy(2, 2);
    context.setFillColor(backgroundTintColor_);
    context.fillEllipse(circle);
    BezierPath outline = BezierPath::ovalInRect(circle);
    outline.lineWidth = 2;
    context.setStrokeColor(progressTintColor_);
    context.stroke(outline);
    const Point centre{b.midX(), b.midY()};
    BezierPath wedge;
    // Starting from the centre makes the arc's first radius, and close() draws the second.
    wedge.moveTo(centre);
    wedge.addArc(centre, (b.width() - 4) / 2, kStartAngle, endAngle, true);
    wedge.close();
    context.setFillColor(Color::whiteColor());
    context.fill(wedge);
}

}  // namespace pos
