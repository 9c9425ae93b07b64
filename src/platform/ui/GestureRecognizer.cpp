/*
 * Turns streams of touches into gestures. The base class keeps the current touches and their last
 * centroid, and its setState is where the delegate is asked and the actions run, while fail
 * changes the state silently. The tap, pan, pinch and long press let the base update the touches,
 * measure movement in window coordinates and then choose the next state. Touches are expected as
 * began, moved, then ended or cancelled, with a reset before the next sequence, because a failed
 * or ended recognizer does not start again without it.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace platform {

namespace {
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// An empty set gives the origin instead of dividing by zero.
Point centroid(const TouchSet& touches) {
    Point c;
    if (touches.empty()) return c;
    for (auto& t : touches) c = c + t->windowLocation;
    return {c.x / touches.size(), c.y / touches.size()};
}

// Skips touches already held, so one reported twice weighs once in the centroid and the touch
// count.
void addTouches(TouchSet& into, const TouchSet& touches) {
    for (auto& t : touches)
        if (std::find(into.begin(), into.end(), t) == into.end()) into.push_back(t);
}

void removeTouches(TouchSet& from, const TouchSet& touches) {
    for (auto& t : touches) from.erase(std::remove(from.begin(), from.end(), t), from.end());
}
}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.emplace_back(nullptr, std::move(action));
}

void GestureRecognizer::addTarget(const void* target, Action action) { actions_.emplace_back(target, std::move(action)); }

// A null target removes every action; the constructor's action is stored under null, so it cannot
// be removed alone.
void GestureRecognizer::removeTarget(const void* target) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](auto& a) { return !target || a.first == target; }),
                   actions_.end());
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled) {
        // Cancelled is reported before reset clears the touches, so the actions can still read the
        // location.
        if (state_ == GestureState::Began || state_ == GestureState::Changed) setState(GestureState::Cancelled);
        reset();
    }
}

void GestureRecognizer::setState(GestureState s) {
    // The delegate is asked before Began, or before Ended when the gesture never began, as with a
    // tap. A refusal leaves Failed and calls no action.
    if (s == GestureState::Began || (s == GestureState::Ended && !recognized_)) {
        if (delegate && !delegate->gestureRecognizerShouldBegin(*this)) {
            state_ = GestureState::Failed;
            return;
        }
    }
    state_ = s;
    if (s == GestureState::Began || s == GestureState::Ended) recognized_ = true;
    bool fires = s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended ||
                 (s == GestureState::Cancelled && recognized_);
    if (!fires) return;
    // An action may drop the last owner of this recognizer or change its targets, so a shared
    // pointer and a copy of the list last through the loop. The recognizer must therefore be owned
    // by a shared_ptr before it fires.
    auto keep = shared_from_this();
    auto actions = actions_;
    for (auto& a : actions) a.second(*this);
}

// A gesture that has already begun or ended keeps its state.
void GestureRecognizer::fail() {
    if (state_ == GestureState::Possible) state_ = GestureState::Failed;
}

void GestureRecognizer::reset() {
    state_ = GestureState::Possible;
    recognized_ = false;
    touches_.clear();
}

Point GestureRecognizer::locationInView(const View* view) const {
    // With no touches left, the last stored centroid answers, so an action run on Ended can still
    // read where the gesture finished.
    Point w = touches_.empty() ? lastLocation_ : centroid(touches_);
    return view ? view->convertPointFrom(w, nullptr) : w;
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
    if (index >= touches_.size()) return {};
    return touches_[index]->locationInView(view);
}

void GestureRecognizer::touchesBegan(const TouchSet& t, const Event&) {
    addTouches(touches_, t);
    lastLocation_ = centroid(touches_);
}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) { lastLocation_ = centroid(touches_); }
void GestureRecognizer::touchesEnded(const TouchSet& t, const Event&) {
    // Taken before the lifted touches are removed, since an empty set would give the origin.
    lastLocation_ = centroid(touches_);
    removeTouches(touches_, t);
}
// One cancelled touch ends the whole gesture even if others stay down: a begun one reports
// Cancelled, a waiting one fails silently.
void GestureRecognizer::touchesCancelled(const TouchSet& t, const Event&) {
    removeTouches(touches_, t);
    if (state_ == GestureState::Began || state_ == GestureState::Changed) setState(GestureState::Cancelled);
    else if (state_ == GestureState::Possible) state_ = GestureState::Failed;
}

// Tap.

void TapGestureRecognizer::touchesBegan(const TouchSet& t, const Event& e) {
    GestureRecognizer::touchesBegan(t, e);
    // Taken again with each added finger, so the centroid's jump does not count as movement.
    start_ = centroid(touches_);
    if (static_cast<int>(touches_.size()) > numberOfTouchesRequired) fail();
}

void TapGestureRecognizer::touchesMoved(const TouchSet& t, const Event& e) {
    GestureRecognizer::touchesMoved(t, e);
    // From (100,100), a move to (106,108) is exactly 10 points and still a tap; (107,108) fails.
    if (state() == GestureState::Possible && distance(start_, centroid(touches_)) > 10) fail();
}

void TapGestureRecognizer::touchesEnded(const TouchSet& t, const Event& e) {
    int taps = t.empty() ? 1 : t.front()->tapCount;
    GestureRecognizer::touchesEnded(t, e);
    // Decides only when the last finger lifts. With two taps required, a tapCount of 1 leaves the
    // state Possible, 2 recognizes and 3 fails.
    if (state() != GestureState::Possible || !touches_.empty()) return;
    if (taps == numberOfTapsRequired) setState(GestureState::Ended);
    else if (taps > numberOfTapsRequired) fail();
}

// Pan.

void PanGestureRecognizer::touchesBegan(const TouchSet& t, const Event& e) {
    bool first = touches_.empty();
    GestureRecognizer::touchesBegan(t, e);
    // Only the first finger sets the start. Equal times make the velocity zero until a move
    // arrives.
    if (first) {
        startWindow_ = currentWindow_ = previousWindow_ = centroid(touches_);
        previousTime_ = currentTime_ = Clock::now();
    }
    if (touches_.size() > maximumNumberOfTouches) {
        if (state() == GestureState::Possible) fail();
    }
}

void PanGestureRecognizer::touchesMoved(const TouchSet& t, const Event& e) {
    GestureRecognizer::touchesMoved(t, e);
    // The old sample moves back before the new one is taken; velocityInView uses just these two.
    previousWindow_ = currentWindow_;
    previousTime_ = currentTime_;
    currentWindow_ = centroid(touches_);
    currentTime_ = Clock::now();
    if (state() == GestureState::Possible) {
        // The start stays put when the pan begins, so a drag from x 100 to 112 first reports a
        // translation of 12.
        if (touches_.size() >= minimumNumberOfTouches && distance(startWindow_, currentWindow_) > 10 &&
            mayBegin(startWindow_, currentWindow_))
            setState(GestureState::Began);
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& t, const Event& e) {
    GestureRecognizer::touchesEnded(t, e);
    if (!touches_.empty()) return;
    // The samples are not renewed on lifting, so the Ended action reads the translation and
    // velocity of the last move.
    if (state() == GestureState::Began || state() == GestureState::Changed) setState(GestureState::Ended);
    else if (state() == GestureState::Possible) fail();
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& t, const Event& e) { GestureRecognizer::touchesCancelled(t, e); }

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    startWindow_ = currentWindow_ = previousWindow_ = {};
}

Point PanGestureRecognizer::translationInView(const View* v) const {
    const View* in = v ? v : (view() ? view()->superview() : nullptr);
    if (!in) return currentWindow_ - startWindow_;
    // Converting both points before subtracting cancels the view's origin and leaves the movement
    // alone.
    return in->convertPointFrom(currentWindow_, nullptr) - in->convertPointFrom(startWindow_, nullptr);
}

// Moves the start instead of storing an offset. With the finger at x 150, a translation of 0 puts
// the start at 150, and a move to 155 then reads 5.
void PanGestureRecognizer::setTranslation(Point translation, const View* v) {
    const View* in = v ? v : (view() ? view()->superview() : nullptr);
    Point now = in ? in->convertPointFrom(currentWindow_, nullptr) : currentWindow_;
    Point start = now - translation;
    startWindow_ = in ? in->convertPointTo(start, nullptr) : start;
}

Point PanGestureRecognizer::velocityInView(const View* v) const {
    double dt = toSeconds(currentTime_ - previousTime_);
    // Two samples with the same time give zero velocity instead of a division by zero.
    if (dt <= 0) return {};
    const View* in = v ? v : (view() ? view()->superview() : nullptr);
    Point a = in ? in->convertPointFrom(previousWindow_, nullptr) : previousWindow_;
    Point b = in ? in->convertPointFrom(currentWindow_, nullptr) : currentWindow_;
    return {(b.x - a.x) / dt, (b.y - a.y) / dt};
}

// Pinch.

double PinchGestureRecognizer::distance() const {
    if (touches_.size() < 2) return 0;
    // Qualified because the member function hides the free one of the same name.
    return platform::distance(touches_[0]->windowLocation, touches_[1]->windowLocation);
}

void PinchGestureRecognizer::touchesBegan(const TouchSet& t, const Event& e) {
    GestureRecognizer::touchesBegan(t, e);
    // A third finger leaves the start distance alone, as only the first two touches are measured.
    if (touches_.size() == 2) startDistance_ = distance();
}

void PinchGestureRecognizer::touchesMoved(const TouchSet& t, const Event& e) {
    GestureRecognizer::touchesMoved(t, e);
    if (touches_.size() < 2 || startDistance_ <= 0) return;
    double old = scale;
    // Fingers 100 points apart at the start and 104 now give 1.04, which still waits; 106 gives
    // 1.06 and begins the pinch. The velocity is the change of scale since the previous move, not
    // per second.
    scale = distance() / startDistance_;
    velocity_ = scale - old;
    if (state() == GestureState::Possible && std::abs(scale - 1) > 0.05) setState(GestureState::Began);
    else if (state() == GestureState::Began || state() == GestureState::Changed) setState(GestureState::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& t, const Event& e) {
    GestureRecognizer::touchesEnded(t, e);
    // A begun pinch ends once fewer than two fingers remain, while one that has not begun waits
    // for the last finger, since a second may return and set a new start distance.
    if (touches_.size() >= 2) return;
    if (state() == GestureState::Began || state() == GestureState::Changed) setState(GestureState::Ended);
    else if (touches_.empty() && state() == GestureState::Possible) fail();
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    scale = 1;
    startDistance_ = 0;
    velocity_ = 0;
}

// Long press.

LongPressGestureRecognizer::~LongPressGestureRecognizer() { cancelTimer(); }

void LongPressGestureRecognizer::cancelTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& t, const Event& e) {
    GestureRecognizer::touchesBegan(t, e);
    start_ = centroid(touches_);
    // Each added finger restarts the wait.
    cancelTimer();
    // The timer holds only a weak pointer, so it does not keep the recognizer alive. It checks the
    // state and touches again when it fires, because a cancelled touch fails the gesture without
    // stopping the timer.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = Timer::scheduled(seconds(minimumPressDuration), false, [weak](Timer&) {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (self && self->state() == GestureState::Possible && !self->touches_.empty()) self->setState(GestureState::Began);
    }, RunLoop::main());
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& t, const Event& e) {
    GestureRecognizer::touchesMoved(t, e);
    // The movement limit applies only before the press begins; later moves are reported as
    // Changed.
    if (state() == GestureState::Possible && distance(start_, centroid(touches_)) > allowableMovement) {
        cancelTimer();
        fail();
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& t, const Event& e) {
    GestureRecognizer::touchesEnded(t, e);
    if (!touches_.empty()) return;
    // With the default 0.5 seconds, a release after 0.3 stops the timer and fails the press.
    cancelTimer();
    if (state() == GestureState::Began || state() == GestureState::Changed) setState(GestureState::Ended);
    else if (state() == GestureState::Possible) fail();
}

void LongPressGestureRecognizer::reset() {
    cancelTimer();
    GestureRecognizer::reset();
}

}  // namespace platform
