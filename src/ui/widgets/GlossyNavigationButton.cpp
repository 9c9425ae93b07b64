/*
 * Joins a rounded body and a triangle into one arrow-ended outline, which the inherited painting
 * uses for border and body alike, and narrows the title to match.
 */
#include "ui/widgets/GlossyNavigationButton.h"

#include <algorithm>
#include <cmath>

namespace pos {

using namespace platform;

BezierPath GlossyNavigationButton::pathForButton(double inset) const {
    const Rect outer = insetBounds();
    const Rect r = outer.insetBy(inset, inset);
    const double radius = std::max(buttonCornerRadius - inset, 0.0);
    // Taken from the outline before the inset, so nested outlines share one arrow length: height
    // 30 gives 9.
    const double arrow = std::round(0.3 * outer.height());
    // c is radius × (1 − cos 45°), the distance of a corner arc's middle from both sides. The
    // triangle's base corners thus land on the body's rounded corners, 1.17 points in for radius
    // 4.
    const double t = 0.01118742 * inset, c = radius * 0.29289321;
    const double taken = arrow + t;
    const Rect body = leftArrow ? Rect(r.minX() + taken, r.minY(), r.width() - taken, r.height())
                                : Rect(r.minX(), r.minY(), r.width() - taken, r.height());
    BezierPath path = BezierPath::roundedRect(body, radius);
    const double tipX = leftArrow ? r.minX() + t : r.maxX() - t;
    const double baseX = leftArrow ? r.minX() + arrow + t + c : r.maxX() - arrow - t - c;
    path.moveTo({tipX, r.midY()});
    path.lineTo({baseX, r.minY() + c});
    path.lineTo({baseX, r.maxY() - c});
    path.close();
    return path;
}

Rect GlossyNavigationButton::titleRectForContentRect(const Rect& content) const {
    const double taken = 0.3 * bounds().height();
    return leftArrow ? Rect(content.minX() + taken, content.minY(), content.width() - taken, content.height())
                     : Rect(content.minX(), content.minY(), content.width() - taken, content.height());
}

// The title stays clear of the arrow.
void GlossyNavigationButton::layoutSubviews() {
    GlossyButton::layoutSubviews();
    titleLabel()->setFrame(titleRectForContentRect(bounds()));
}

}  // namespace pos
