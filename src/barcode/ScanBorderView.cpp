/*
 * Draws the marks of the scan window and restarts the sweep of the scan line from the drawing
 * pass. Setting an animation view makes it a subview and asks for a redraw, and that redraw sets
 * it moving; without one only the static marks appear.
 */
#include "barcode/ScanBorderView.h"

namespace pos {

namespace {
constexpr double kCornerMark = 15;
constexpr double kScanLineSeconds = 2.5;
}  // namespace

ScanBorderView::ScanBorderView(const platform::Rect& frame) : View(frame) {
    setBackgroundColor(platform::Color::clearColor());
    setOpaque(false);
}

void ScanBorderView::setAnimationView(std::shared_ptr<platform::ImageView> view) {
    // The old line leaves the hierarchy first, or it would stay visible beside the new one;
    // passing null just removes it.
    if (animationView_)
        animationView_->removeFromSuperview();
    animationView_ = std::move(view);
    if (animationView_)
        addSubview(animationView_);
    setNeedsDisplay();
}

void ScanBorderView::drawRect(platform::GraphicsContext& context, const platform::Rect& rect) {
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    context.setStrokeColor(platform::Color::rgb255(253, 109, 10));
    context.setLineWidth(2);
    context.beginPath();
    const platform::Point corners[] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
    for (const auto& c : corners) {
        // Each mark runs inwards: dx is 15 at the left edge and -15 at the right, and dy does the
        // same for top and bottom. The exact comparison holds because the left and top corners
        // copy x and y unchanged.
        const double dx = c.x == x ? kCornerMark : -kCornerMark;
        const double dy = c.y == y ? kCornerMark : -kCornerMark;
        context.moveTo(c);
        context.addLineTo({c.x + dx, c.y});
        context.moveTo(c);
        context.addLineTo({c.x, c.y + dy});
    }
    context.moveTo({x + 5, y + h / 2});
    context.addLineTo({x + w - 5, y + h / 2});
    context.strokePath();
    startScanLine(rect);
    View::drawRect(context, rect);
}

// The line starts just above the window and sweeps to its bottom, without end; it is set
// up again at every drawing.
void ScanBorderView::startScanLine(const platform::Rect& rect) {
    if (!animationView_)
        return;
    const double lineHeight = animationView_->frame().size.height;
    const double width = rect.size.width - 5;
    animationView_->setFrame(platform::Rect(rect.origin.x + 2.5, rect.origin.y - lineHeight, width, lineHeight));
    // The closure shares ownership of the line, so it does not depend on the member still pointing
    // to it.
    auto line = animationView_;
    platform::View::animate(kScanLineSeconds, 0, platform::Repeat | platform::CurveLinear, [line, rect, width, lineHeight] {
        line->setFrame(platform::Rect(rect.origin.x + 2.5, rect.origin.y + rect.size.height, width, lineHeight));
    });
}

}  // namespace pos
