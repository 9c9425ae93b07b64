/*
 * Turns touches into control states and control events, and sends those events to the registered
 * actions. A touch that begins starts tracking; moves, the end and a cancel are ignored unless
 * tracking is on. Each handler updates the flags and the highlight before it sends, so an action
 * sees the new state. The state setters call stateDidChange only on a real change, which is where
 * subclasses update their look.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace platform {

Control::Control(const Rect& frame) : View(frame) {}

void Control::addTarget(const void* target, Action action, unsigned events) {
    actions_.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events) {
    // Clears only the given event bits: an entry for TouchDown and TouchUpInside (65) that loses
    // TouchUpInside (64) stays with 1. Entries left with no bits are erased below.
    for (auto& e : actions_)
        if (!target || e.target == target) e.events &= ~events;
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](auto& e) { return e.events == 0; }), actions_.end());
}

void Control::sendActionsForControlEvents(unsigned events) {
    auto keep = shared();
    // Looping over a copy lets an action add or remove targets; one removed midway still runs this
    // time. An entry matching several of the sent bits runs once.
    auto actions = actions_;
    for (auto& e : actions)
        if (e.events & events) e.action(*this);
}

void Control::setEnabled(bool e) {
    if (enabled_ == e) return;
    enabled_ = e;
    stateDidChange();
}

void Control::setSelected(bool s) {
    if (selected_ == s) return;
    selected_ = s;
    stateDidChange();
}

void Control::setHighlighted(bool h) {
    if (highlighted_ == h) return;
    highlighted_ = h;
    stateDidChange();
}

unsigned Control::state() const {
    unsigned s = StateNormal;
    if (highlighted_) s |= StateHighlighted;
    if (!enabled_) s |= StateDisabled;
    if (selected_) s |= StateSelected;
    return s;
}

std::shared_ptr<View> Control::hitTest(Point p, const Event* event) {
    if (!enabled_ && pointInside(p, event) && !isHidden() && isUserInteractionEnabled()) {
        // A disabled control swallows nothing: the touch goes to the views behind it.
        return nullptr;
    }
    return View::hitTest(p, event);
}

void Control::touchesBegan(const TouchSet& touches, const Event&) {
    if (!enabled_ || touches.empty()) return;
    tracking_ = true;
    touchInside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(touches.front()->tapCount > 1 ? (TouchDown | TouchDownRepeat) : TouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event&) {
    if (!tracking_ || touches.empty()) return;
    // The touch counts as inside up to 20 beyond each edge: with bounds from 0 to 100 across, x =
    // 110 is still inside and x = 130 is not.
    bool inside = bounds().insetBy(-20, -20).contains(touches.front()->locationInView(this));
    unsigned events = inside ? TouchDragInside : TouchDragOutside;
    // Enter and exit are sent only on the move that crosses the edge, together with the drag
    // event.
    if (inside != touchInside_) events |= inside ? TouchDragEnter : TouchDragExit;
    touchInside_ = inside;
    setHighlighted(inside);
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches, const Event&) {
    if (!tracking_ || touches.empty()) return;
    // Tracking ends before the actions run, so isTracking() is already false for them.
    tracking_ = false;
    bool inside = bounds().insetBy(-20, -20).contains(touches.front()->locationInView(this));
    setHighlighted(false);
    sendActionsForControlEvents(inside ? TouchUpInside : TouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&, const Event&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(TouchCancel);
}

}  // namespace platform
