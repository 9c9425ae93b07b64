/*
 * Shows a view tree, draws it and feeds it touches. Showing the window or changing its root
 * controller sends paired appearance calls, and both render methods first fit the window to the
 * orientation and lay it out. Touches enter through sendTouches(), which finds the view under the
 * finger, has beginSequence() fix that view and the recognizers for the whole gesture, and passes
 * each phase to dispatch(). Recognizers get a touch before the view, and a winner chosen by
 * resolveWinners() may cancel the view's touches. endSequence() clears this state when the last
 * finger is gone.
 */
#include "platform/ui/Window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace platform {

Window::Window() : Window(Screen::main().bounds()) {}

// A window starts hidden, so the first setHidden(false) counts as a change and reaches the
// application and the root controller.
Window::Window(const Rect& frame) : View(frame) { layer()->hidden = true; }

Window::~Window() = default;

void Window::setHidden(bool hidden) {
    bool was = isHidden();
    View::setHidden(hidden);
    if (was == hidden) return;
    notifyOnScreenChange();
    auto self = std::static_pointer_cast<Window>(shared());
    // The two orders mirror each other: the root controller disappears before the application
    // hears of the hiding, and appears after it hears of the showing.
    if (hidden) {
        rootAppearance(false);
        Application::shared().windowHidden(self);
    } else {
        Application::shared().windowShown(self);
        rootAppearance(true);
    }
}

void Window::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
}

void Window::makeKeyWindow() {
    auto self = std::static_pointer_cast<Window>(shared());
    Application::shared().setKeyWindow(self);
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::rootAppearance(bool appearing) {
    if (!rootViewController_) return;
    rootViewController_->beginAppearanceTransition(appearing, false);
    rootViewController_->endAppearanceTransition();
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
    if (vc == rootViewController_) return;
    auto old = rootViewController_;
    bool visible = !isHidden();
    if (old) {
        old->closeWhatItPresented();
        // Appearance calls enclose the change of the view tree, and are sent only while the window
        // is visible. In a hidden window the new controller gets them later, from
        // setHidden(false).
        if (visible) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded() && old->view()->superview() == this) old->view()->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    rootViewController_ = vc;
    if (!vc) return;
    auto v = vc->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    if (visible) vc->beginAppearanceTransition(true, false);
    addSubview(v);
    if (visible) vc->endAppearanceTransition();
}

void Window::followInterfaceOrientation() {
    if (!rootViewController_) return;
    const Rect screen = Screen::main().bounds();
    const Rect turned(0, 0, screen.height(), screen.width());
    // Only a window that fills the screen, upright or turned, is resized; one with a frame of its
    // own is left alone. On a 320 by 480 screen, a controller that supports only landscape gets
    // 480 by 320, and one that also allows portrait gets 320 by 480.
    if (!(frame() == screen) && !(frame() == turned)) return;
    const unsigned mask = rootViewController_->supportedInterfaceOrientations();
    const bool landscapeOnly = (mask & MaskLandscape) && !(mask & (MaskPortrait | MaskPortraitUpsideDown));
    const Rect wanted = landscapeOnly ? turned : screen;
    if (!(frame() == wanted)) setFrame(wanted);
}

std::shared_ptr<Image> Window::renderImage(double scale) {
    followInterfaceOrientation();
    layoutIfNeeded();
    if (scale <= 0) scale = 1;
    const Size size = bounds().size;
    // A fraction of a pixel rounds up, but the small subtraction keeps floating-point error from
    // adding a pixel: 100 * 1.1 comes out just above 110 and must give 110, not 111.
    const int w = static_cast<int>(std::ceil(size.width * scale - 1e-9));
    const int h = static_cast<int>(std::ceil(size.height * scale - 1e-9));
    if (w <= 0 || h <= 0) return nullptr;
    // The image takes over the surface the tree was drawn into: no copy of the frame.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    {
        // The block ends the context's life before cr is destroyed.
        GraphicsContext context(cr);
        layer()->renderInContext(context);
    }
    cairo_destroy(cr);
    return Image::adoptSurface(surface, scale);
}

void Window::renderOnScreen(GraphicsContext& context) {
    followInterfaceOrientation();
    layoutIfNeeded();
    if (isHidden() || alpha() <= 0) return;
    context.save();
    // Places the window at its own position on the shared context; renderImage() leaves this out,
    // so its image starts at the window's corner.
    context.concat(layer()->transformToSuperlayer());
    layer()->renderInContext(context);
    context.restore();
}

// Touch routing.

namespace {

// A screen on its way out (pushed under another, or covered by a presentation) and an overlay
// coming onto or leaving the screen take no new touch: a second quick tap on the button that
// opened a screen would open it once more, one on a closing alert's button would press it
// again, and one on an alert the first tap opened would close it unread.
bool onPassingScreen(const View& view) {
    for (const View* v = &view; v; v = v->superview()) {
        if (v->isLeaving() || v->isAppearing()) return true;
        if (auto* screen = v->viewController(); screen && screen->appearance() == ViewController::Appearance::Disappearing)
            return true;
    }
    return false;
}

}  // namespace

void Window::beginSequence(const std::shared_ptr<View>& hit) {
    touchView_ = hit;
    viewCancelled_ = false;
    recognizers_.clear();
    if (!hit) return;
    // A control takes single taps before the tap recognizers of the views around it.
    View* control = nullptr;
    for (View* v = hit.get(); v; v = v->superview())
        if (auto* c = dynamic_cast<Control*>(v); c && c->isEnabled()) {
            control = v;
            break;
        }
    // Collects from the hit view outwards. The order matters, because resolveWinners() takes the
    // first recognizer that has recognized, so inner views come before outer ones.
    for (View* v = hit.get(); v; v = v->superview()) {
        for (auto& g : v->gestureRecognizers()) {
            if (!g->isEnabled()) continue;
            // Skips views inside the control, between it and the hit view. The control itself and
            // the views around it pass.
            if (control && v != control && !control->isDescendantOf(v)) continue;
            // Around a control only tap recognizers are left out: a pan on an enclosing view still
            // joins, so a drag can start on a button.
            if (control && v != control && dynamic_cast<TapGestureRecognizer*>(g.get())) continue;
            recognizers_.push_back(g);
        }
    }
}

void Window::sendTouches(TouchPhase phase, const std::vector<Point>& points) {
    sendTouches(phase, points, EventType::Touches);
}

void Window::tapForKey(Point p) {
    sendTouches(TouchPhase::Began, {p}, EventType::Presses);
    sendTouches(TouchPhase::Ended, {p}, EventType::Presses);
}

void Window::sendTouches(TouchPhase phase, const std::vector<Point>& points, EventType cause) {
    auto self = shared();
    Event probe;
    probe.type = cause;
    // Done only before the first finger, so the window is not turned here in the middle of a
    // gesture.
    if (phase == TouchPhase::Began && active_.empty()) followInterfaceOrientation();
    layoutIfNeeded();
    TimePoint now = Clock::now();
    TouchSet changed;
    if (phase == TouchPhase::Began) {
        bool first = active_.empty();
        for (size_t i = 0; i < points.size(); ++i) {
            auto t = std::make_shared<Touch>();
            t->phase = TouchPhase::Began;
            t->timestamp = now;
            t->windowLocation = t->previousWindowLocation = points[i];
            t->window = std::static_pointer_cast<Window>(self);
            // Time runs from the last lift to this touch. A second touch 0.2 seconds later and 5
            // points away gets tapCount 2; after 0.5 seconds it gets 1.
            bool repeat = lastTapCount_ > 0 && toSeconds(now - lastTapTime_) < 0.35 &&
                          std::hypot(points[i].x - lastTapPoint_.x, points[i].y - lastTapPoint_.y) < 20;
            t->tapCount = repeat ? lastTapCount_ + 1 : 1;
            auto hit = hitTest(points[i], &probe);
            // The touch is still tracked without a view, so its later moves and its end find their
            // place in active_.
            if (hit && onPassingScreen(*hit)) hit = nullptr;
            t->view = hit;
            if (first && i == 0) beginSequence(hit);
            active_.push_back(t);
            changed.push_back(t);
        }
        // Touches for recognizers only: every further finger joins the first finger's sequence.
        for (auto& t : changed)
            if (!first) t->view = touchView_;
    } else {
        // Points are matched to fingers by position, so callers must pass them in the order of
        // active_. With two fingers down, one point moves or ends the first of them.
        for (size_t i = 0; i < points.size() && i < active_.size(); ++i) {
            auto& t = active_[i];
            t->previousWindowLocation = t->windowLocation;
            t->windowLocation = points[i];
            t->timestamp = now;
            t->phase = phase;
            changed.push_back(t);
        }
    }
    if (changed.empty()) return;
    dispatch(phase, changed);
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        // Removed only after dispatch(), so the event's touches still include the lifted fingers.
        for (auto& t : changed) active_.erase(std::remove(active_.begin(), active_.end(), t), active_.end());
        if (phase == TouchPhase::Ended && changed.size() == 1) {
            lastTapTime_ = now;
            lastTapPoint_ = changed.front()->windowLocation;
            lastTapCount_ = changed.front()->tapCount;
        }
        if (active_.empty()) endSequence();
    }
}

void Window::dispatch(TouchPhase phase, const TouchSet& changed) {
    Event event;
    event.touches = active_;
    event.timestamp = Clock::now();
    // A copy, because handlers called in the loop may lead to a change of recognizers_.
    auto recognizers = recognizers_;
    for (auto& g : recognizers) {
        if (!g->isEnabled() || g->state() == GestureState::Failed || g->state() == GestureState::Cancelled) continue;
        if (g->delegate && phase == TouchPhase::Began && !g->delegate->gestureRecognizerShouldReceiveTouch(*g, *changed.front())) {
            g->fail();
            continue;
        }
        switch (phase) {
        case TouchPhase::Began: g->touchesBegan(changed, event); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: g->touchesMoved(changed, event); break;
        case TouchPhase::Ended: g->touchesEnded(changed, event); break;
        case TouchPhase::Cancelled: g->touchesCancelled(changed, event); break;
        }
        // Settled after each recognizer, so one that has just lost is skipped further on in this
        // same loop.
        resolveWinners(event);
    }
    // Read after the recognizers have run: once one of them cancels the view, this touch and the
    // rest of the sequence stay away from it.
    if (!touchView_ || viewCancelled_) return;
    auto view = touchView_;
    switch (phase) {
    case TouchPhase::Began: view->touchesBegan(changed, event); break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary: view->touchesMoved(changed, event); break;
    case TouchPhase::Ended: view->touchesEnded(changed, event); break;
    case TouchPhase::Cancelled: view->touchesCancelled(changed, event); break;
    }
}

void Window::resolveWinners(const Event& event) {
    std::shared_ptr<GestureRecognizer> winner;
    for (auto& g : recognizers_)
        if (g->hasRecognized() && g->state() != GestureState::Failed) {
            winner = g;
            break;
        }
    if (!winner) return;
    for (auto& g : recognizers_) {
        if (g == winner || g->hasRecognized()) continue;
        // Either delegate's consent is enough for both to go on.
        bool together = (winner->delegate && winner->delegate->gestureRecognizerShouldRecognizeSimultaneously(*winner, *g)) ||
                        (g->delegate && g->delegate->gestureRecognizerShouldRecognizeSimultaneously(*g, *winner));
        if (!together) g->fail();
    }
    if (winner->cancelsTouchesInView && touchView_ && !viewCancelled_) {
        // Set before the call, so the view is cancelled once in a sequence.
        viewCancelled_ = true;
        auto view = touchView_;
        view->touchesCancelled(event.touches, event);
    }
}

void Window::endSequence() {
    auto recognizers = recognizers_;
    // Emptied before the resets, so a reset that leads back into the window finds no recognizers
    // of the old sequence.
    recognizers_.clear();
    for (auto& g : recognizers) g->reset();
    touchView_.reset();
    viewCancelled_ = false;
}

}  // namespace platform
