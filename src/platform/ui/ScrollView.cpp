/*
 * Scrolls by moving the origin of the view's own bounds. Dragging, scrollRectToVisible and direct
 * requests all go through setContentOffset, which asks for layout, runs the didChangeOffset hook
 * and then tells the delegate. A drag may carry the offset past the limits while bounces is on,
 * and its end brings it back.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

#include "platform/ui/AnimationScheduler.h"

namespace platform {

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->addTarget(this, [this](GestureRecognizer& g) { handlePan(static_cast<PanGestureRecognizer&>(g)); });
    addGestureRecognizer(pan_);
}

Point ScrollView::minimumOffset() const { return {-contentInset.left, -contentInset.top}; }

// The max keeps this from falling below minimumOffset. Without insets, content 1000 high in a
// 568-point view gives 432, while content 300 high gives 0 rather than -268.
Point ScrollView::maximumOffset() const {
    Size b = bounds().size;
    return {std::max(-contentInset.left, contentSize_.width + contentInset.right - b.width),
            std::max(-contentInset.top, contentSize_.height + contentInset.bottom - b.height)};
}

// The offset is not clamped here, so callers do that themselves. An unchanged offset returns
// early, with no delegate call even when animated.
void ScrollView::setContentOffset(Point offset, bool animated) {
    Rect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    View::setBounds(b);
    setNeedsLayout();
    didChangeOffset();
    if (scrollDelegate) scrollDelegate->scrollViewDidScroll(*this);
    // The offset has already jumped; only the closing callback waits 0.3 seconds. The weak pointer
    // lets the view be destroyed in the meantime.
    if (animated) {
        std::weak_ptr<View> weak = shared();
        AnimationScheduler::main().schedule(0.3, [weak] {
            if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()); self && self->scrollDelegate)
                self->scrollDelegate->scrollViewDidEndScrollingAnimation(*self);
        });
    }
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Rect b = bounds();
    Point o = b.origin;
    if (rect.maxY() > b.maxY()) o.y = rect.maxY() - b.height();
    // Tested second, so the top edge wins when the rect is taller than the view.
    if (rect.minY() < o.y) o.y = rect.minY();
    Point lo = minimumOffset(), hi = maximumOffset();
    o.y = std::clamp(o.y, lo.y, hi.y);
    setContentOffset(o, animated);
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    if (!scrollEnabled) return;
    Point lo = minimumOffset(), hi = maximumOffset();
    // With bounces on, vertical drags work even when the content fits.
    bool vertical = hi.y > lo.y || alwaysBounceVertical || bounces;
    bool horizontal = hi.x > lo.x;
    switch (pan.state()) {
    case GestureState::Began:
        dragging_ = true;
        panStartOffset_ = contentOffset();
        if (scrollDelegate) scrollDelegate->scrollViewWillBeginDragging(*this);
        [[fallthrough]];
    case GestureState::Changed: {
        // Measured in the superview, because this view's own coordinates shift as it scrolls. The
        // translation applies to the offset saved at the start of the drag, not to the last one.
        Point t = pan.translationInView(superview());
        Point o = panStartOffset_;
        if (horizontal) o.x -= t.x;
        if (vertical) o.y -= t.y;
        if (!bounces) {
            o.x = std::clamp(o.x, lo.x, std::max(lo.x, hi.x));
            o.y = std::clamp(o.y, lo.y, std::max(lo.y, hi.y));
        }
        setContentOffset(o);
        break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
        dragging_ = false;
        if (scrollDelegate) scrollDelegate->scrollViewDidEndDragging(*this, false);
        // Back inside the content after a bounce (recomputed: the delegate may change insets).
        lo = minimumOffset();
        hi = maximumOffset();
        Point o = contentOffset();
        o.x = std::clamp(o.x, lo.x, std::max(lo.x, hi.x));
        o.y = std::clamp(o.y, lo.y, std::max(lo.y, hi.y));
        setContentOffset(o);
        break;
    }
    default: break;
    }
}

}  // namespace platform
