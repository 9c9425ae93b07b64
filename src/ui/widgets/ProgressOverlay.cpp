/*
 * Covers a host view with a rounded panel holding an indicator and two labels, and can run work in
 * the background while it shows. Setters move to the main thread, store the value and ask for
 * layout; layoutSubviews() measures and places the parts and leaves the panel's size in size_,
 * from which drawRect() paints it. show() and hide() do not change thread themselves, so call them
 * on the main thread. Each takes a new call number that timers and fades compare before acting,
 * and hiding ends in done(), which runs the completion block and tells the delegate.
 */
#include "ui/widgets/ProgressOverlay.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "ui/widgets/BarProgressView.h"
#include "ui/widgets/RoundProgressView.h"

using namespace platform;

namespace pos {

namespace {

// Vertical gap between two stacked parts, counted only when both have a height.
constexpr double kPadding = 4;
constexpr double kAnimationDuration = 0.3;

std::shared_ptr<Label> makeLabel(const Rect& frame, const Font& font, const Color& colour, const std::string& text) {
    auto label = std::make_shared<Label>(frame);
    label->adjustsFontSizeToFitWidth = false;
    label->setTextAlignment(TextAlignment::Center);
    label->setOpaque(false);
    label->setBackgroundColor(Color::clearColor());
    label->setFont(font);
    label->setTextColor(colour);
    label->setText(text);
    return label;
}

// std::round takes halves away from zero: 189.5 becomes 190 and -189.5 becomes -190. Layout and
// drawing must round alike, or panel and contents drift apart.
double roundHalfAway(double v) { return std::round(v); }

}  // namespace

// Class operations.

std::shared_ptr<ProgressOverlay> ProgressOverlay::showHUDAddedTo(const std::shared_ptr<View>& view, bool animated) {
    // The view must not be null here: initWithView() accepts null, but the next line dereferences
    // it.
    auto hud = initWithView(view);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

bool ProgressOverlay::hideHUDForView(const std::shared_ptr<View>& view, bool animated) {
    auto hud = HUDForView(view);
    if (!hud) return false;
    // Set whatever the caller chose before, so that done() takes the overlay out of its view. The
    // true returned means one was found; its fade may still be running.
    hud->removeFromSuperViewOnHide = true;
    hud->hide(animated);
    return true;
}

size_t ProgressOverlay::hideAllHUDsForView(const std::shared_ptr<View>& view, bool animated) {
    // Works on a copy of the list: a hide without animation can remove the overlay from its view
    // at once, which would upset a loop over the live subviews.
    auto huds = allHUDsForView(view);
    for (auto& hud : huds) {
        hud->removeFromSuperViewOnHide = true;
        hud->hide(animated);
    }
    return huds.size();
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::HUDForView(const std::shared_ptr<View>& view) {
    if (!view) return nullptr;
    const auto& subs = view->subviews();
    // Searched from the end, as later subviews lie on top: with an overlay, a button and a second
    // overlay, the second overlay is found. Only direct subviews count.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto hud = std::dynamic_pointer_cast<ProgressOverlay>(*it)) return hud;
    return nullptr;
}

std::vector<std::shared_ptr<ProgressOverlay>> ProgressOverlay::allHUDsForView(const std::shared_ptr<View>& view) {
    std::vector<std::shared_ptr<ProgressOverlay>> huds;
    if (!view) return huds;
    for (auto& sub : view->subviews())
        if (auto hud = std::dynamic_pointer_cast<ProgressOverlay>(sub)) huds.push_back(hud);
    return huds;
}

// Creation.

ProgressOverlay::ProgressOverlay(const Rect& frame) : View(frame) {
    setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
    setOpaque(false);
    setBackgroundColor(Color::clearColor());
    // Transparent until showUsingAnimation() raises it, so adding the overlay to a view shows
    // nothing yet.
    setAlpha(0);
    label_ = makeLabel(bounds(), labelFont_, labelColor_, labelText_);
    detailsLabel_ = makeLabel(bounds(), detailsLabelFont_, detailsLabelColor_, detailsLabelText_);
    detailsLabel_->setNumberOfLines(0);
    // Any number of lines: the text wraps (a truncating mode would keep it to one line here).
    detailsLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    addSubview(label_);
    addSubview(detailsLabel_);
    updateIndicators();
}

ProgressOverlay::~ProgressOverlay() {
    // The observer's block holds the overlay weakly, so the registration does not prevent this
    // destructor from running.
    if (orientationObserver_) NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::initWithView(const std::shared_ptr<View>& view) {
    return std::make_shared<ProgressOverlay>(view ? view->bounds() : Rect());
}

// Properties.

void ProgressOverlay::onMain(std::function<void(ProgressOverlay&)> change) {
    // On the main thread the change has happened when the setter returns. From another thread it
    // is queued, so the old value can still be read for a while, and the queued block keeps the
    // overlay alive until it has run. Setters therefore capture their arguments by value.
    if (RunLoop::isMainThread()) return change(*this);
    DispatchQueue::main()->async([keep = self(), change = std::move(change)] { change(*keep); });
}

void ProgressOverlay::setMode(int mode) {
    onMain([mode](ProgressOverlay& o) {
        // Stored first, because updateIndicators() chooses by mode_.
        o.mode_ = mode;
        o.updateIndicators();
        o.relayout();
    });
}

void ProgressOverlay::setCustomView(std::shared_ptr<View> view) {
    onMain([view = std::move(view)](ProgressOverlay& o) {
        // Kept in whatever mode, but put on the panel only while the mode is CustomView.
        o.customView_ = view;
        o.updateIndicators();
        o.relayout();
    });
}

void ProgressOverlay::setLabelText(const std::string& text) {
    onMain([text](ProgressOverlay& o) {
        o.labelText_ = text;
        o.label_->setText(text);
        o.relayout();
    });
}

void ProgressOverlay::setDetailsLabelText(const std::string& text) {
    onMain([text](ProgressOverlay& o) {
        o.detailsLabelText_ = text;
        o.detailsLabel_->setText(text);
        o.relayout();
    });
}

void ProgressOverlay::setLabelFont(const Font& font) {
    onMain([font](ProgressOverlay& o) {
        o.labelFont_ = font;
        o.label_->setFont(font);
        o.relayout();
    });
}

void ProgressOverlay::setLabelColor(const Color& color) {
    onMain([color](ProgressOverlay& o) {
        o.labelColor_ = color;
        o.label_->setTextColor(color);
        o.relayout();
    });
}

void ProgressOverlay::setDetailsLabelFont(const Font& font) {
    onMain([font](ProgressOverlay& o) {
        o.detailsLabelFont_ = font;
        o.detailsLabel_->setFont(font);
        o.relayout();
    });
}

void ProgressOverlay::setDetailsLabelColor(const Color& color) {
    onMain([color](ProgressOverlay& o) {
        o.detailsLabelColor_ = color;
        o.detailsLabel_->setTextColor(color);
        o.relayout();
    });
}

// Progress goes to an indicator that shows it and changes nothing else.
void ProgressOverlay::setProgress(float progress) {
    onMain([progress](ProgressOverlay& o) {
        // Remembered even when the current indicator shows no progress.
        o.progress_ = progress;
        if (auto round = std::dynamic_pointer_cast<RoundProgressView>(o.indicator_))
            round->setProgress(progress);
        else if (auto bar = std::dynamic_pointer_cast<BarProgressView>(o.indicator_))
            bar->setProgress(progress);
    });
}

// Both are needed: layout works out size_, and drawing paints the panel from it.
void ProgressOverlay::relayout() {
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressOverlay::updateIndicators() {
    // Swaps the indicator subview; null leaves the panel without one, as Text mode wants.
    auto replace = [this](std::shared_ptr<View> next) {
        if (indicator_) indicator_->removeFromSuperview();
        indicator_ = std::move(next);
        if (indicator_) addSubview(indicator_);
    };
    switch (mode_) {
        case Indeterminate:
            // A spinner already in place is kept, so setting the same mode again does not
            // interrupt it.
            if (!std::dynamic_pointer_cast<ActivityIndicatorView>(indicator_)) {
                replace(std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge));
                // showUsingAnimation() starts only the spinner present at that moment; one put in
                // while the overlay shows has to be started here.
                turnSpinner(isShowing());
            }
            break;
        case Determinate:
        case AnnularDeterminate:
            if (!std::dynamic_pointer_cast<RoundProgressView>(indicator_))
                replace(std::make_shared<RoundProgressView>());
            // The unchecked cast holds because the step before has made sure the indicator is a
            // RoundProgressView.
            if (mode_ == AnnularDeterminate) std::static_pointer_cast<RoundProgressView>(indicator_)->setAnnular(true);
            break;
        case DeterminateHorizontalBar: replace(std::make_shared<BarProgressView>()); break;
        case CustomView:
            // The comparison avoids taking out and adding again a view that is already in place. A
            // null custom view removes the old indicator.
            if (customView_ != indicator_) replace(customView_);
            break;
        case Text: replace(nullptr); break;
        default: break;
    }
}

// Layout and drawing.

void ProgressOverlay::layoutSubviews() {
    // Comes first because it may change the bounds that all measuring below relies on.
    fitToHost();
    const Rect b = bounds();
    const double W = b.width(), H = b.height();
    // Four margins: one outside and one inside the panel on each side. A width of 320 with margin
    // 20 leaves 240 for the parts.
    const double limit = W - 4 * margin;
    Size panel;

    // The panel grows part by part: width is the widest part, height the sum plus gaps. An
    // indicator of 37 by 37 over a label of 100 by 20 with margin 20 gives 100 + 40 = 140 wide and
    // 37 + 4 + 20 + 40 = 101 high.
    Size ind = indicator_ ? indicator_->bounds().size : Size{};
    ind.width = std::min(ind.width, limit);
    panel.width = std::max(panel.width, ind.width);
    panel.height += ind.height;

    Size lab;
    if (!labelText_.empty()) {
        lab = TextLayout::sizeOfLine(labelText_, labelFont_);
        lab.width = std::min(lab.width, limit);
        panel.width = std::max(panel.width, lab.width);
        panel.height += lab.height;
        if (lab.height > 0 && ind.height > 0) panel.height += kPadding;
    }

    Size det;
    if (!detailsLabelText_.empty()) {
        TextAttributes a;
        a.font = detailsLabelFont_;
        a.numberOfLines = 0;
        a.lineBreakMode = detailsLabel_->lineBreakMode();
        // The details get the height the other parts leave. With a host 480 high, 61 already used
        // and margin 20, that is 480 - 61 - 4 - 80 = 335.
        const double maxHeight = H - panel.height - kPadding - 4 * margin;
        det = TextLayout::boundingSize(detailsLabelText_, a, {limit, 0});
        det.width = std::min(det.width, limit);
        // On a low host the remainder can be negative; it is raised to 0, which leaves the details
        // no height and no gap.
        det.height = std::min(det.height, std::max(0.0, maxHeight));
        panel.width = std::max(panel.width, det.width);
        panel.height += det.height;
        if (det.height > 0 && (ind.height > 0 || lab.height > 0)) panel.height += kPadding;
    }

    panel.width += 2 * margin;
    panel.height += 2 * margin;

    // Top of the first part: the panel's rounded top edge plus its inner margin. For a host 480
    // high, a panel 101 high and margin 20 this is 190 + 20 = 210, before yOffset.
    double y = roundHalfAway((H - panel.height) / 2) + margin + yOffset;
    // Reads y by reference, so each call uses the value as it stands and the calls must stay in
    // order from top to bottom.
    auto place = [&](const std::shared_ptr<View>& v, Size s) {
        if (!v) return;
        v->setFrame(Rect(roundHalfAway((W - s.width) / 2) + xOffset, y, s.width, s.height));
    };
    place(indicator_, ind);
    y += ind.height;
    // The gap conditions here and below must match those used in measuring, or the stack no longer
    // fits the panel height.
    if (lab.height > 0 && ind.height > 0) y += kPadding;
    place(label_, lab);
    y += lab.height;
    if (det.height > 0 && (ind.height > 0 || lab.height > 0)) y += kPadding;
    place(detailsLabel_, det);

    // Enlarging after the parts are placed leaves them centred, since drawRect() centres the panel
    // on the same point. A panel of 140 by 101 becomes 140 by 140. Each direction grows only if a
    // margin stays free on both sides of the host.
    if (square) {
        const double side = std::max(panel.width, panel.height);
        if (side <= W - 2 * margin) panel.width = side;
        if (side <= H - 2 * margin) panel.height = side;
    }
    panel.width = std::max(panel.width, minSize.width);
    panel.height = std::max(panel.height, minSize.height);
    size_ = panel;
}

void ProgressOverlay::drawRect(GraphicsContext& context, const Rect&) {
    const Rect b = bounds();
    if (dimBackground) {
        // Clear at the centre, darkening to three quarters black at a radius equal to the host's
        // shorter side, and that shade carries on beyond it. On 320 by 480 the corners lie about
        // 288 from the centre, so they stay a little lighter than the full shade.
        Gradient g{{Color::white(0, 0), Color::white(0, 0.75)}, {0.0, 1.0}};
        const Point centre{b.width() / 2, b.height() / 2};
        context.drawRadialGradient(g, centre, 0, centre, std::min(b.width(), b.height()), DrawsAfterEnd);
    }
    // An explicit colour replaces the black fill altogether, and opacity then has no effect.
    context.setFillColor(color ? *color : Color::white(0, opacity));
    const Rect panel(roundHalfAway((b.width() - size_.width) / 2) + xOffset,
                     roundHalfAway((b.height() - size_.height) / 2) + yOffset, size_.width, size_.height);
    context.fill(BezierPath::roundedRect(panel, cornerRadius));
}

// Showing and hiding.

void ProgressOverlay::show(bool animated) {
    useAnimation_ = animated;
    const auto call = newVisibilityCall();
    // With a grace time nothing appears until the timer fires, and then only if taskInProgress is
    // still set. A task of 0.2 seconds under a grace time of 0.5 never shows the overlay: its
    // cleanUp() hides first, which stops this timer. The weak pointer means a waiting timer does
    // not keep the overlay alive.
    if (graceTime > 0) {
        std::weak_ptr<ProgressOverlay> weak = self();
        graceTimer_ = Timer::scheduled(
            seconds(graceTime), false,
            [weak, call](Timer&) {
                auto o = weak.lock();
                if (!o || !o->taskInProgress || o->visibilityCall_ != call) return;
                o->setNeedsDisplay();
                o->showUsingAnimation(o->useAnimation_);
            },
            RunLoop::main());
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void ProgressOverlay::hide(bool animated) {
    useAnimation_ = animated;
    const auto call = newVisibilityCall();
    // Keeps a shown overlay up for its minimum time: with 1 second required and 0.3 passed, the
    // hide waits another 0.7. An overlay that never appeared has no start time and is finished at
    // once.
    if (minShowTime > 0 && showStarted_) {
        const double shown = toSeconds(Clock::now() - *showStarted_);
        if (shown < minShowTime) {
            std::weak_ptr<ProgressOverlay> weak = self();
            minShowTimer_ = Timer::scheduled(
                seconds(minShowTime - shown), false,
                [weak, call](Timer&) {
                    if (auto o = weak.lock(); o && o->visibilityCall_ == call) o->hideUsingAnimation(o->useAnimation_);
                },
                RunLoop::main());
            return;
        }
    }
    hideUsingAnimation(useAnimation_);
}

void ProgressOverlay::hide(bool animated, double afterDelay) {
    // The number is taken now, not when the delay ends, so a later call overrides this one. If
    // this is call 5 and a show() makes it 6, the timer finds the mismatch and leaves the overlay
    // showing.
    const auto call = newVisibilityCall();
    // The delayed hide keeps the overlay alive until it has run.
    Timer::scheduled(
        seconds(afterDelay), false,
        [keep = self(), animated, call](Timer&) {
            if (keep->visibilityCall_ == call) keep->hide(animated);
        },
        RunLoop::main());
}

// Each show and hide is numbered: a grace or minimum-time timer, a delayed hide or the end of a
// fade started for an earlier call does nothing, so the latest call decides whether it shows.
unsigned long long ProgressOverlay::newVisibilityCall() {
    // Stopping the two stored timers is not enough by itself: delayed hides and fades are not
    // stored, and only the number stops those.
    for (auto* timer : {&graceTimer_, &minShowTimer_})
        if (*timer) (*timer)->invalidate();
    return ++visibilityCall_;
}

void ProgressOverlay::turnSpinner(bool on) {
    auto spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(indicator_);
    if (!spinner) return;
    if (on) {
        spinner->startAnimating();
    } else {
        spinner->stopAnimating();
    }
}

void ProgressOverlay::showUsingAnimation(bool animated) {
    setLeaving(false);
    turnSpinner(true);
    // Zoom starts at one and a half times the size and shrinks into place; ZoomIn starts at half
    // and grows. Both scale the stored rotation, so a turned overlay stays turned.
    if (animated && animationType == Zoom)
        setTransform(rotationTransform_.scaled(1.5, 1.5));
    else if (animated && animationType == ZoomIn)
        setTransform(rotationTransform_.scaled(0.5, 0.5));
    // The minimum show time counts from here, after any grace time.
    showStarted_ = Clock::now();
    if (!animated) {
        setAlpha(1);
        return;
    }
    appearFor(kAnimationDuration);
    auto keep = self();
    View::animate(kAnimationDuration, [keep] {
        keep->setAlpha(1);
        if (keep->animationType == Zoom || keep->animationType == ZoomIn) keep->setTransform(keep->rotationTransform_);
    });
}

// The overlay only fades from here: it still covers the screen for touches until the fade
// ends, while a desktop key belongs to the screen. A show during the fade turns it back.
void ProgressOverlay::hideUsingAnimation(bool animated) {
    setLeaving(true);
    // An overlay that never appeared, because its grace time was still running, has nothing to
    // fade and goes straight to done().
    if (animated && showStarted_) {
        auto keep = self();
        const auto call = visibilityCall_;
        View::animate(
            kAnimationDuration,
            [keep] {
                if (keep->animationType == Zoom)
                    keep->setTransform(keep->rotationTransform_.scaled(0.5, 0.5));
                else if (keep->animationType == ZoomIn)
                    keep->setTransform(keep->rotationTransform_.scaled(1.5, 1.5));
                keep->setAlpha(0.02);
            },
            [keep, call](bool) {
                // A newer show() or hide() has raised the number, and the end of this fade must
                // then not finish the overlay on its behalf.
                if (keep->visibilityCall_ == call) keep->done();
            });
    } else {
        setAlpha(0);
        done();
    }
    // Once cleared, another hide neither waits for the minimum time nor fades again.
    showStarted_.reset();
}

void ProgressOverlay::done() {
    // Removal from the superview may drop the last other reference; this one keeps the object
    // valid to the end of the method.
    auto keep = self();
    isFinished_ = true;
    setAlpha(0);
    // Kept in its view when asked to, the overlay no longer stands over anything.
    setLeaving(false);
    turnSpinner(false);
    if (removeFromSuperViewOnHide) removeFromSuperview();
    if (completionBlock) {
        // Moved out and cleared before the call, so it runs once and may itself set a new block.
        // The explicit null is needed because a moved-from std::function has an unspecified state.
        auto block = std::move(completionBlock);
        completionBlock = nullptr;
        block();
    }
    if (auto d = delegate.lock()) d->hudWasHidden(*this);
}

// Tasks.

void ProgressOverlay::showWhileExecuting(Block task, bool animated) {
    // The task runs on its own thread and must not touch views directly. The thread's reference is
    // handed on to the main loop, where cleanUp() hides the overlay. Called on the main thread,
    // show() below comes before that cleanUp() even for an instant task.
    useAnimation_ = animated;
    taskInProgress = true;
    // Counted as running work, so the program's end waits for the task instead of racing it.
    platform::ProcessExit::startThread("progress-overlay", [task = std::move(task), keep = self()]() mutable {
        if (task) task();
        RunLoop::main()->post([keep = std::move(keep)] { keep->cleanUp(); });
    });
    show(animated);
}

void ProgressOverlay::showAnimated(bool animated, Block block, std::shared_ptr<DispatchQueue> queue, Block completion) {
    useAnimation_ = animated;
    taskInProgress = true;
    // Runs from done(), so after the overlay has gone and not as soon as the block returns. It
    // replaces a completion block set earlier.
    completionBlock = std::move(completion);
    // A null queue means the global one of default priority.
    if (!queue) queue = DispatchQueue::global(DispatchQueue::Priority::Default);
    queue->async([block = std::move(block), keep = self()]() mutable {
        if (block) block();
        // The overlay's last reference may only go on the main thread.
        DispatchQueue::main()->async([keep = std::move(keep)] { keep->cleanUp(); });
    });
    show(animated);
}

void ProgressOverlay::cleanUp() {
    // Cleared before hiding, so a grace timer cannot take the work for unfinished.
    taskInProgress = false;
    hide(useAnimation_);
}

// Orientation: over a window the overlay turns with the interface.

void ProgressOverlay::didMoveToSuperview() {
    // Registered on the first move into a view, since the constructor has no shared owner to take
    // a weak pointer from. The check keeps later moves from registering again.
    if (!orientationObserver_) {
        std::weak_ptr<ProgressOverlay> weak = self();
        orientationObserver_ = NotificationCenter::defaultCenter().addObserver(
            Device::orientationDidChangeNotification, DispatchQueue::main(), [weak](const Notification&) {
                if (auto o = weak.lock()) o->deviceOrientationDidChange();
            });
    }
    // The cast also gives null when there is no superview, so removal applies no rotation.
    if (dynamic_cast<Window*>(superview())) applyWindowRotation();
}

void ProgressOverlay::deviceOrientationDidChange() {
    if (!superview()) return;
    if (dynamic_cast<Window*>(superview())) {
        auto keep = self();
        View::animate(kAnimationDuration, [keep] { keep->applyWindowRotation(); });
        return;
    }
    // An ordinary host is turned along with its screen, so following its bounds is enough.
    setFrame(superview()->bounds());
    setNeedsDisplay();
}

void ProgressOverlay::applyWindowRotation() {
    fitToHost();
    setTransform(rotationTransform_);
}

// The angle that sets the overlay upright. A window of 375 by 667 with the interface in
// LandscapeRight needs a quarter turn; once the window itself is 667 by 375 it needs none.
double ProgressOverlay::windowTurn(const Window& host) {
    const Rect b = host.bounds();
    const bool windowLandscape = b.width() > b.height();
    const InterfaceOrientation orientation = Application::shared().statusBarOrientation();
    // A window that turned itself to landscape already shows its screens upright.
    if (isLandscape(orientation) && windowLandscape) return 0;
    switch (orientation) {
        case InterfaceOrientation::LandscapeRight: return M_PI / 2;
        case InterfaceOrientation::LandscapeLeft: return -M_PI / 2;
        case InterfaceOrientation::PortraitUpsideDown: return M_PI;
        default: return 0;
    }
}

// The window turns its own frame when a landscape screen shows: the overlay then lays itself
// out again, for the turn it needs has changed.
void ProgressOverlay::setFrame(const Rect& frame) {
    View::setFrame(frame);
    // Compared with the angle last applied, so only a real change asks for layout. For a window
    // host fitToHost() sets bounds and centre instead of the frame, and so does not come back
    // here.
    if (auto* host = dynamic_cast<Window*>(superview()); host && windowTurn(*host) != rotationAngle_) setNeedsLayout();
}

// The overlay covers its host; over a window shown turned from the interface (a portrait
// window while the interface is landscape) its own bounds are turned, and the rotation turns
// them back onto the window.
void ProgressOverlay::fitToHost() {
    View* host = superview();
    if (!host) return;
    auto* window = dynamic_cast<Window*>(host);
    if (!window) return setFrame(host->bounds());
    const double angle = windowTurn(*window);
    // Exact comparison works because both values come from the same few constants in windowTurn().
    if (angle != rotationAngle_) {
        rotationAngle_ = angle;
        rotationTransform_ = AffineTransform::rotation(angle);
        setTransform(rotationTransform_);
    }
    Rect b = host->bounds();
    // The sine is 1 or -1 for a quarter turn and almost 0 for none or a half turn, so 0.5 tells
    // them apart despite rounding. Over a window of 375 by 667 a quarter turn needs bounds of 667
    // by 375, which the rotation lays back onto the window.
    if (std::abs(std::sin(angle)) > 0.5) b = Rect(0, 0, b.height(), b.width());
    setBounds(Rect(0, 0, b.width(), b.height()));
    setCenter({host->bounds().midX(), host->bounds().midY()});
}

}  // namespace pos
