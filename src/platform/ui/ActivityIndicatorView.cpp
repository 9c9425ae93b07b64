/*
 * Draws a ring of twelve fading spokes and turns it one spoke at a time with a repeating main-loop
 * timer. Starting and stopping set the animating flag and join or leave the on-screen watch, whose
 * callback leads back to followScreen, the one place that creates or ends the timer. Each tick
 * advances the shared step and asks for a redraw, and drawRect reads the step to place the fade.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/OnScreenWatch.h"

namespace platform {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : View(Rect()), style_(style) {
    // Called for its side effects: it sizes the empty frame and picks the colour that goes with
    // the style.
    setStyle(style);
    setHidden(true);
    setUserInteractionEnabled(false);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (timer_) timer_->invalidate();
    OnScreenWatch::remove(this);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    // The view is square and keeps its origin: 37 points a side for WhiteLarge, 20 for the others.
    // A colour set by the caller is replaced here.
    double side = style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
    Rect f = frame();
    setFrame(Rect(f.origin, {side, side}));
    color = style == ActivityIndicatorViewStyle::Gray ? Color::grayColor() : Color::whiteColor();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    OnScreenWatch::add(this);
    followScreen();
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    // Cleared before followScreen, whose first test then ends the timer. With the flag still set,
    // a visible view would keep ticking.
    animating_ = false;
    OnScreenWatch::remove(this);
    followScreen();
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::onScreenDidChange() { followScreen(); }

void ActivityIndicatorView::followScreen() {
    if (!animating_ || !isVisibleOnScreen()) {
        if (timer_) timer_->invalidate();
        // Dropped as well as invalidated, because a non-null timer_ means "running" below and
        // would prevent a restart on return to the screen.
        timer_.reset();
        return;
    }
    if (timer_) return;
    // The timer holds the view weakly, so spinning does not keep it alive. A tick that finds it
    // gone ends the timer.
    std::weak_ptr<View> weak = shared();
    timer_ = Timer::scheduled(seconds(1.0 / 12), true, [weak](Timer& t) {
        auto self = std::static_pointer_cast<ActivityIndicatorView>(weak.lock());
        if (!self) return t.invalidate();
        self->step_ = (self->step_ + 1) % 12;
        self->setNeedsDisplay();
    }, RunLoop::main());
}

void ActivityIndicatorView::drawRect(GraphicsContext& context, const Rect&) {
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    for (int i = 0; i < 12; ++i) {
        double angle = (i + step_) * M_PI / 6;
        BezierPath p;
        p.moveTo({b.midX() + std::cos(angle) * r * 0.45, b.midY() + std::sin(angle) * r * 0.45});
        p.lineTo({b.midX() + std::cos(angle) * r * 0.9, b.midY() + std::sin(angle) * r * 0.9});
        p.lineWidth = r * 0.18;
        p.lineCap = LineCap::Round;
        // Opacity climbs from 0.25 at i = 0 to 1 at i = 11. As step_ is added to the angle, the
        // whole fade moves on 30 degrees a tick, a full turn in twelve ticks.
        context.setStrokeColor(color.withAlpha(color.alpha * (0.25 + 0.75 * i / 11.0)));
        context.stroke(p);
    }
}

}  // namespace platform
