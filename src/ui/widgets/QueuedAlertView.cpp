/*
 * Shows alerts one at a time over a dimmed screen and keeps the others in an app-wide queue, the
 * newest going first. show() leads to enqueue(), which builds a window, lays out the panel and
 * animates it in; dismissWithCleanup() animates it out, and finishDismissal() tears the views down
 * and brings up the next alert. The queue, current alert, animating flag and backdrop are shared
 * by all alerts without a lock, so calls belong on one thread. Title, content and buttons outlast
 * a showing, so an alert that made way can return.
 */
#include "ui/widgets/QueuedAlertView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "ui/widgets/QueuedAlertViewController.h"

namespace pos {

using platform::Color;
using platform::Font;
using platform::Rect;
using platform::View;

namespace {

// The panel's entrance; the prompt takes touches once it is over.
constexpr double kEntranceSeconds = 0.3;

// The holder is allocated once and never deleted, so no alert is destroyed while static objects
// are torn down at exit. background(), appearance() and sharedQueue() work the same way.
std::shared_ptr<QueuedAlertView>& current() {
    static auto* alert = new std::shared_ptr<QueuedAlertView>();
    return *alert;
}

// True while an entrance or a fade-out runs. enqueue() then only queues, and the end of the
// transition looks at what is waiting.
bool& animating() {
    static bool flag = false;
    return flag;
}

std::shared_ptr<QueuedAlertBackgroundWindow>& background() {
    static auto* window = new std::shared_ptr<QueuedAlertBackgroundWindow>();
    return *window;
}

// Any unknown type counts as the default type.
int normalType(int type) {
    return type == QueuedAlertButtonCustom || type == QueuedAlertButtonCancel ? type : QueuedAlertButtonDefault;
}

// The height of the wrapped text at the width, without a height limit.
double textHeight(const std::string& text, const Font& font, double width) {
    if (text.empty()) return 0;
    platform::TextAttributes attributes;
    attributes.font = font;
    attributes.lineBreakMode = platform::LineBreakMode::WordWrap;
    attributes.numberOfLines = 0;
    // The height limit of 2^64 is as good as none; only the width makes the text wrap.
    return platform::TextLayout::boundingSize(text, attributes, {width, std::ldexp(1.0, 64)}).height;
}

// Replaces the whole transform instead of adding to it, so a scale of 1.0 brings the view back to
// its plain size.
void setScale(View& view, double scale) { view.setTransform(platform::AffineTransform::scale(scale, scale)); }

}  // namespace

// applyDefaults() copies these values when an alert is created, so a change made here reaches only
// alerts created afterwards.
QueuedAlertView::Appearance& QueuedAlertView::appearance() {
    static auto* defaults = new Appearance();
    return *defaults;
}

QueuedAlertView::QueuedAlertView(const Rect& frame) : View(frame) {}

QueuedAlertView::~QueuedAlertView() = default;

std::shared_ptr<QueuedAlertView> QueuedAlertView::self() { return std::static_pointer_cast<QueuedAlertView>(shared()); }

std::shared_ptr<QueuedAlertView> QueuedAlertView::initWithTitle(const std::string& title,
                                                                std::shared_ptr<View> contentView,
                                                                const std::string& cancelButtonTitle) {
    auto alert = std::make_shared<QueuedAlertView>(platform::Screen::main().bounds());
    alert->title_ = title;
    alert->contentView_ = std::move(contentView);
    // The defaults must be in place before the next steps: the button strip reads showButtonLine,
    // and the cancel button takes its font, colour and size from them.
    alert->applyDefaults();
    alert->setupScrollViews();
    // With an empty title there is no cancel button and something else must dismiss the alert. The
    // handler is given the alert instead of capturing it: a captured shared_ptr would tie alert
    // and button in a cycle.
    if (!cancelButtonTitle.empty())
        alert->addButtonWithTitle(cancelButtonTitle, QueuedAlertButtonCancel,
                                  [](QueuedAlertView& a, QueuedAlertButtonItem&) { a.dismiss(); });
    return alert;
}

std::shared_ptr<QueuedAlertView> QueuedAlertView::initWithTitle(const std::string& title, const std::string& message,
                                                                const std::string& cancelButtonTitle) {
    constexpr double padding = 10, width = 280;
    auto label = std::make_shared<platform::Label>();
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setBackgroundColor(Color::clearColor());
    label->setFont(Font::systemFont(14));
    label->setTextColor(Color::blackColor());
    label->setNumberOfLines(0);
    label->setText(message);
    // The label is 280 - 2 * 10 = 260 wide but is measured at 259, so text that just fits the edge
    // is given room for one more wrap. An empty message gets height 0.
    label->setFrame(Rect(padding, 0, width - 2 * padding, textHeight(message, label->font(), width - 2 * padding - 1)));
    label->setLineBreakMode(platform::LineBreakMode::TruncateTail);
    return initWithTitle(title, label, cancelButtonTitle);
}

void QueuedAlertView::applyDefaults() {
    const Appearance& a = appearance();
    viewBackgroundColor_ = a.viewBackgroundColor;
    titleColor_ = a.titleColor;
    titleFont_ = a.titleFont;
    buttonFont_ = a.buttonFont;
    buttonColor_ = a.buttonColor;
    cancelButtonColor_ = a.cancelButtonColor;
    cancelButtonFont_ = a.cancelButtonFont;
    customButtonColor_ = a.customButtonColor;
    customButtonFont_ = a.customButtonFont;
    cornerRadius_ = a.cornerRadius;
    shadowRadius_ = a.shadowRadius;
    scrollViewPadding = 10;
    buttonHeight = 44;
    containerWidth = 280;
    vericalPadding = 10;
    topScrollViewMaxHeight = 50;
    topScrollViewMinHeight = 10;
    contentScrollViewMaxHeight = 180;
    contentScrollViewMinHeight = 0;
    bottomScrollViewHeight = 44;
    showButtonLine = true;
    showBlurBackground_ = true;
}

// ---- Queue ----

std::vector<std::shared_ptr<QueuedAlertView>>& QueuedAlertView::sharedQueue() {
    // New alerts go to the back, so the back is the newest. An alert keeps its place while it is
    // on screen and while it makes way for another; a dismissal with cleanup takes it out.
    static auto* queue = new std::vector<std::shared_ptr<QueuedAlertView>>();
    return *queue;
}

std::shared_ptr<QueuedAlertView> QueuedAlertView::currentAlertView() { return current(); }

void QueuedAlertView::setCurrentAlertView(std::shared_ptr<QueuedAlertView> alert) { current() = std::move(alert); }

bool QueuedAlertView::isAnimating() { return animating(); }

void QueuedAlertView::setAnimating(bool flag) { animating() = flag; }

std::shared_ptr<QueuedAlertBackgroundWindow> QueuedAlertView::backgroundWindow() { return background(); }

void QueuedAlertView::cleanAllPenddingAlert() { sharedQueue().clear(); }

// Shown over the app's screens, the alert is theirs: it leaves when their stack is replaced.
// One shown before any screen stands is the app's own.
void QueuedAlertView::show() {
    if (auto screen = platform::ViewController::standingScreen()) {
        showFor(*screen);
        return;
    }
    enqueue();
}

void QueuedAlertView::enqueue() {
    // Read before makeWindow() makes the alert's own window key: giveKeyBack() returns the key to
    // this window, and updateBlurBackground() uses its root view as the source of the blur.
    oldKeyWindow_ = platform::Application::shared().keyWindow();
    auto& queue = sharedQueue();
    auto me = self();
    // finishDismissal() enqueues alerts that are already in the queue; the search keeps them in
    // place and prevents duplicates.
    if (std::find(queue.begin(), queue.end(), me) == queue.end()) queue.push_back(me);
    if (isAnimating() || visible_) return;
    // The visible alert steps aside first; its dismissal shows the next one.
    if (auto shown = currentAlertView(); shown && shown->isVisible()) {
        // Without cleanup the older alert stays queued. With A on screen and B added the queue is
        // [A, B]: A fades out, finishDismissal() finds B behind it and shows it, and once B is
        // dismissed with cleanup A comes back.
        shown->dismissWithCleanup(false);
        return;
    }
    if (willShowHandler) willShowHandler(*this);
    visible_ = true;
    setAnimating(true);
    setCurrentAlertView(me);
    // The backdrop comes first because a newly built one makes itself key; makeWindow() then takes
    // the key for the alert.
    showBackground();
    makeWindow();
    // The panel needs its final frame before the entrance starts, since validateLayout() resets
    // the transform that transitionIn() sets.
    validateLayout();
    transitionIn([me] {
        // The animating flag is still set here, so an alert shown from this handler only joins the
        // queue, and the check below then makes way for it.
        if (me->didShowHandler) me->didShowHandler(*me);
        setAnimating(false);
        // Others were queued while this one came in: make way for them.
        if (sharedQueue().empty() || sharedQueue().back() != me) me->dismissWithCleanup(false);
    });
}

void QueuedAlertView::showFor(platform::ViewController& screen) {
    // The weak pointer keeps the screen from holding a finished alert alive; if the alert is gone,
    // the closure does nothing.
    screen.closeWithScreen(this, [weak = std::weak_ptr<QueuedAlertView>(self())] {
        if (auto alert = weak.lock()) alert->closeForGoneScreen();
    });
    enqueue();
}

// The screen behind the alert has gone: its fields stop editing and the alert leaves, or
// leaves the queue when another stands in front of it.
void QueuedAlertView::closeForGoneScreen() {
    endEditing(true);
    if (visible_) {
        dismiss();
        return;
    }
    auto& queue = sharedQueue();
    // The closure in showFor() holds the alert while this runs, so dropping the queue's reference
    // cannot free it midway.
    queue.erase(std::remove(queue.begin(), queue.end(), self()), queue.end());
}

// Each showing builds a fresh window and controller; loading the controller's view sets the alert up.
void QueuedAlertView::makeWindow() {
    auto controller = std::make_shared<QueuedAlertViewController>();
    controller->alertView = self();
    if (!alertWindow_) {
        alertWindow_ = std::make_shared<platform::Window>(platform::Screen::main().bounds());
        alertWindow_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
        alertWindow_->setOpaque(false);
        alertWindow_->windowLevel = platform::Window::levelAlert;
        alertWindow_->setRootViewController(controller);
    }
    alertWindow_->setLeaving(false);
    alertWindow_->appearFor(kEntranceSeconds);
    alertWindow_->makeKeyAndVisible();
}

// With cleanup the alert leaves the queue for good; without it the alert keeps its place and is
// shown again once the newer ones are gone.
void QueuedAlertView::dismissWithCleanup(bool cleanup) {
    const bool wasVisible = visible_;
    if (wasVisible && willDismissHandler) willDismissHandler(*this);
    auto me = self();
    if (wasVisible) {
        // The panel only fades from here: its window covers the screen for touches until it is
        // hidden and takes none; a desktop key reaches the screen under it.
        if (alertWindow_) alertWindow_->setLeaving(true);
        setAnimating(true);
        // The captured pointer keeps the alert alive through the fade, even if its other owners
        // let go of it meanwhile.
        transitionOut([me, cleanup] { me->finishDismissal(cleanup, true); });
        // The alert's own entry is still in the queue, as it is erased only after the fade, so a
        // size of 1 means nothing follows. The other branch has erased it already and tests for an
        // empty queue.
        if (sharedQueue().size() == 1) hideBackgroundAnimated(true);
    } else {
        // An alert that is not on screen has nothing to fade: it runs no dismiss handler and
        // brings up no other alert.
        finishDismissal(cleanup, false);
        if (sharedQueue().empty()) hideBackgroundAnimated(true);
    }
    giveKeyBack();
}

// The window that was key when the alert came up gets the key back while it is still on
// screen. One its owner has hidden meanwhile (a modal alert or a sheet closed under this
// alert) stays hidden: shown again it would be an empty window over the screen, taking
// every tap.
void QueuedAlertView::giveKeyBack() {
    auto old = oldKeyWindow_.lock();
    if (old && !old->isHidden()) old->makeKeyWindow();
}

void QueuedAlertView::finishDismissal(bool cleanup, bool wasVisible) {
    visible_ = false;
    tearDown();
    setCurrentAlertView(nullptr);
    auto& queue = sharedQueue();
    auto me = self();
    auto at = std::find(queue.begin(), queue.end(), me);
    std::shared_ptr<QueuedAlertView> next;
    // The follower is copied out before the erase below, which invalidates the iterator.
    if (at != queue.end() && at + 1 != queue.end()) next = *(at + 1);
    if (cleanup && at != queue.end()) queue.erase(at);
    // Cleared before the next alert is enqueued; with the flag still set, enqueue() would return
    // without showing it.
    setAnimating(false);
    if (!wasVisible) return;
    if (didDismissHandler) didDismissHandler(*this);
    // An alert queued behind this one goes first. Otherwise the newest one left returns: after C
    // is dismissed from [A, B, C], that is B.
    if (next)
        next->enqueue();
    else if (!queue.empty())
        queue.back()->enqueue();
}

void QueuedAlertView::transitionIn(std::function<void()> completion) {
    auto panel = containerView_;
    auto blur = blurView_;
    // The glass view is a sibling of the panel, not its child, so both get the same alpha and
    // scale to stay aligned. It is null when the blur is off.
    for (View* v : {panel.get(), static_cast<View*>(blur.get())}) {
        if (!v) continue;
        v->setAlpha(0);
        // The panel shrinks into place: one 280 wide starts out 336 wide.
        setScale(*v, 1.2);
    }
    View::animate(
        kEntranceSeconds,
        [panel, blur] {
            for (View* v : {panel.get(), static_cast<View*>(blur.get())}) {
                if (!v) continue;
                v->setAlpha(1);
                setScale(*v, 1.0);
            }
        },
        [completion = std::move(completion)](bool) { completion(); });
}

void QueuedAlertView::transitionOut(std::function<void()> completion) {
    auto panel = containerView_;
    auto blur = blurView_;
    // No start values are set, so the fade begins from whatever state the views are in. The
    // completion ignores its flag, so the dismissal is finished even if the animation was cut
    // short.
    View::animate(
        0.25,
        [panel, blur] {
            for (View* v : {panel.get(), static_cast<View*>(blur.get())}) {
                if (!v) continue;
                v->setAlpha(0);
                setScale(*v, 0.9);
            }
        },
        [completion = std::move(completion)](bool) { completion(); });
}

void QueuedAlertView::showBackground() {
    // A reference to the shared holder, so the window built below becomes the one backdrop for all
    // alerts and stays up from one alert to the next.
    auto& window = background();
    if (window) {
        // A fade-out still running is turned back.
        window->setLeaving(false);
        auto w = window;
        View::animate(0.3, [w] { w->setAlpha(1.0); });
        return;
    }
    window = std::make_shared<QueuedAlertBackgroundWindow>(platform::Screen::main().bounds());
    window->makeKeyAndVisible();
    window->setAlpha(0);
    auto w = window;
    View::animate(0.3, [w] { w->setAlpha(1.0); });
}

void QueuedAlertView::hideBackgroundAnimated(bool animated) {
    auto window = background();
    if (!window) return;
    auto drop = [window] {
        // When showBackground() has turned the fade back, the alpha is 1 again and the window must
        // stay. The first test skips a window that has already been dropped or replaced.
        if (background() != window || window->alpha() != 0) return;
        window->setHidden(true);
        background().reset();
    };
    if (!animated) {
        window->setAlpha(0);
        drop();
        return;
    }
    // Fading, the backdrop still covers the screen for touches until it is hidden.
    window->setLeaving(true);
    View::animate(
        0.3, [window] { window->setAlpha(0); }, [drop](bool) { drop(); });
}

// ---- Layout ----

void QueuedAlertView::setup() {
    // The panel comes first because the strips attach themselves only to an existing one. Then
    // they go from top to bottom, as each position is worked out from the heights above it.
    setupContainerView();
    setupScrollViews();
    updateTopScrollView();
    updateContentScrollView();
    updateBottomScrollView();
}

void QueuedAlertView::setupContainerView() {
    containerView_ = std::make_shared<View>(bounds());
    addSubview(containerView_);
    containerView_->setClipsToBounds(true);
    containerView_->setBackgroundColor(viewBackgroundColor_);
    auto layer = containerView_->layer();
    layer->cornerRadius = cornerRadius_;
    layer->shadowOffset = {0, 0};
    layer->shadowRadius = shadowRadius_;
    layer->shadowOpacity = 0.5;
    // Comes after addSubview() because the glass view is inserted below the panel, which must
    // already be a subview by then.
    updateBlurBackground();
}

void QueuedAlertView::setupScrollViews() {
    // tearDown() leaves the three scroll views in place, so buttons added before or during one
    // showing are still there for the next.
    if (!topScrollView_) topScrollView_ = std::make_shared<platform::ScrollView>();
    if (!contentScrollView_) contentScrollView_ = std::make_shared<platform::ScrollView>();
    if (!bottomScrollView_) bottomScrollView_ = std::make_shared<QueuedAlertButtonContainerView>();
    bottomScrollView_->defaultTopLineVisible = showButtonLine;
}

void QueuedAlertView::updateTopScrollView() {
    // Without a title the label is dropped as well, and heightForTopScrollView() then counts a
    // fixed 10.
    if (title_.empty()) {
        if (titleLabel_) titleLabel_->removeFromSuperview();
        titleLabel_.reset();
        topScrollView_->setFrame(Rect());
        topScrollView_->removeFromSuperview();
        return;
    }
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<platform::Label>();
        topScrollView_->addSubview(titleLabel_);
    }
    titleLabel_->setTextAlignment(platform::TextAlignment::Center);
    titleLabel_->setBackgroundColor(Color::clearColor());
    titleLabel_->setFont(titleFont_);
    titleLabel_->setTextColor(titleColor_);
    titleLabel_->adjustsFontSizeToFitWidth = true;
    titleLabel_->setNumberOfLines(0);
    titleLabel_->minimumScaleFactor = 0.75;
    titleLabel_->setText(title_);
    titleLabel_->setFrame(
        Rect(vericalPadding, 0, containerWidth - 2 * vericalPadding, heightWithText(title_, titleLabel_->font())));
    topScrollView_->setFrame(Rect(0, scrollViewPadding, containerWidth, heightForTopScrollView()));
    topScrollView_->setContentSize(titleLabel_->frame().size);
    // Before the alert is shown there is no panel, so the strip is only sized; setup() runs this
    // again and attaches it. A strip still under an earlier panel moves to the new one.
    if (containerView_ && topScrollView_->superview() != containerView_.get())
        containerView_->addSubview(topScrollView_);
    // The strip scrolls only if the title was cut: with the default limits a label 80 high sits in
    // a strip of 50.
    topScrollView_->scrollEnabled = topScrollView_->frame().height() < titleLabel_->frame().height();
}

void QueuedAlertView::updateContentScrollView() {
    // A copy of the list, since removing a subview changes the original during the loop.
    const auto old = contentScrollView_->subviews();
    for (const auto& subview : old) subview->removeFromSuperview();
    if (!contentView_) {
        contentScrollView_->setFrame(Rect());
        contentScrollView_->removeFromSuperview();
        return;
    }
    Rect frame = contentView_->frame();
    // Narrower content is centred: a message label 260 wide in a panel of 280 gets x = 10. Content
    // as wide as the panel or wider keeps its own position.
    if (frame.width() < containerWidth) {
        frame.origin.x = (containerWidth - frame.width()) / 2;
        contentView_->setFrame(frame);
    }
    contentScrollView_->addSubview(contentView_);
    // One padding lies above the title strip and one below it, so with a title 20 high the content
    // starts at 20 + 2 * 10 = 40.
    contentScrollView_->setFrame(
        Rect(0, heightForTopScrollView() + 2 * scrollViewPadding, containerWidth, heightForContentScrollView()));
    contentScrollView_->setContentSize(frame.size);
    if (containerView_ && contentScrollView_->superview() != containerView_.get())
        containerView_->addSubview(contentScrollView_);
    contentScrollView_->scrollEnabled = contentScrollView_->frame().height() < frame.height();
    invalidateLayout();
}

void QueuedAlertView::updateBottomScrollView() {
    bottomScrollView_->setBackgroundColor(Color::clearColor());
    // With a title of 20 and content of 34 the buttons start at 20 + 34 + 30 = 84.
    // preferredHeight() adds the strip's own height to the same sum, so the strip ends at the
    // panel's bottom edge.
    bottomScrollView_->setFrame(Rect(0, heightForTopScrollView() + heightForContentScrollView() + 3 * scrollViewPadding,
                                     containerWidth, heightForBottomScrollView()));
    if (containerView_ && bottomScrollView_->superview() != containerView_.get())
        containerView_->addSubview(bottomScrollView_);
    invalidateLayout();
}

double QueuedAlertView::heightWithText(const std::string& text, const Font& font) const {
    // Measured one narrower than the title label itself, as for the message label, so a line that
    // just fits still has room.
    return textHeight(text, font, containerWidth - 2 * vericalPadding - 1);
}

double QueuedAlertView::heightForTopScrollView() const {
    if (!titleLabel_) return 10;
    // The minimum must not exceed the maximum, or std::clamp is undefined; the same holds for the
    // content limits below.
    return std::clamp(titleLabel_->frame().height(), topScrollViewMinHeight, topScrollViewMaxHeight);
}

double QueuedAlertView::heightForContentScrollView() const {
    const double height = contentView_ ? contentView_->frame().height() : 0;
    // No content counts as 0, and with the default limits content 300 high is shown in 180 and
    // scrolls.
    return std::clamp(height, contentScrollViewMinHeight, contentScrollViewMaxHeight);
}

double QueuedAlertView::preferredHeight() const {
    // Three paddings: above the title, above the content and above the buttons, with none under
    // the buttons. No title, content of 34 and a button strip of 44 give 10 + 34 + 44 + 30 = 118.
    return heightForTopScrollView() + heightForContentScrollView() + heightForBottomScrollView() +
           3 * scrollViewPadding;
}

void QueuedAlertView::invalidateLayout() {
    // Only marks the layout as stale, so several changes in a row cost one pass of
    // validateLayout().
    layoutDirty_ = true;
    setNeedsLayout();
}

void QueuedAlertView::layoutSubviews() {
    View::layoutSubviews();
    validateLayout();
}

void QueuedAlertView::validateLayout() {
    // Without a panel the flag stays set; setup() marks the layout stale in any case, so the first
    // pass after it places the panel.
    if (!layoutDirty_ || !containerView_) return;
    // Cleared before the frames change, so a layout pass set off by them returns at once.
    layoutDirty_ = false;
    const double height = preferredHeight();
    // Centres the panel: in bounds of 1000 by 700 a panel 280 wide and 118 high lands at x = 360,
    // y = 291.
    const Rect frame((bounds().width() - containerWidth) / 2, (bounds().height() - height) / 2, containerWidth, height);
    auto panel = containerView_;
    auto blur = blurView_;
    // A scale left by a transition is taken off first, so that the frame describes the panel at
    // its plain size.
    panel->setTransform(platform::AffineTransform::identity());
    if (blur) blur->setTransform(platform::AffineTransform::identity());
    auto place = [panel, blur, frame] {
        panel->setFrame(frame);
        if (blur) blur->setFrame(frame);
    };
    // Set by setTitle() and setContentView() and used up here, so one such change moves the panel
    // smoothly while other passes place it at once.
    if (updateAnimated_) {
        updateAnimated_ = false;
        View::animate(0.3, place);
    } else {
        place();
    }
    // The path is a fixed outline, so it has to be rebuilt for the panel's new size.
    panel->layer()->shadowPath = platform::BezierPath::roundedRect(panel->bounds(), panel->layer()->cornerRadius);
}

void QueuedAlertView::resetTransition() {
    if (containerView_) containerView_->layer()->removeAllAnimations();
}

void QueuedAlertView::updateBlurBackground() {
    if (!containerView_) return;
    const Color color = viewBackgroundColor_;
    // The colour's own alpha is replaced: 0.7 lets the glass view show through, 1.0 covers the
    // screen when there is no blur.
    containerView_->setBackgroundColor(Color::rgb(color.red, color.green, color.blue, showBlurBackground_ ? 0.7 : 1.0));
    if (!showBlurBackground_) {
        if (blurView_) blurView_->removeFromSuperview();
        blurView_.reset();
        return;
    }
    // An existing glass view is kept; a change of colour only needs the new tint above.
    if (blurView_) return;
    blurView_ = std::make_shared<GlassView>(containerView_->frame());
    blurView_->setClipsToBounds(true);
    blurView_->layer()->cornerRadius = cornerRadius_;
    blurView_->setBlurRadius(10);
    blurView_->setScaleFactor(1);
    auto old = oldKeyWindow_.lock();
    // The window that was key before the alert supplies the picture to blur; if it or its
    // controller is gone, no source is set.
    if (old && old->rootViewController()) blurView_->setBlurSuperView(old->rootViewController()->view());
    insertSubviewBelow(blurView_, containerView_.get());
}

void QueuedAlertView::tearDown() {
    if (containerView_) containerView_->removeFromSuperview();
    if (blurView_) blurView_->removeFromSuperview();
    if (titleLabel_) titleLabel_->removeFromSuperview();
    titleLabel_.reset();
    containerView_.reset();
    blurView_.reset();
    // Only what belongs to one showing is dropped. The controller is taken off the window because
    // it refers back to this alert; makeWindow() builds both afresh.
    if (alertWindow_) {
        alertWindow_->setHidden(true);
        alertWindow_->setRootViewController(nullptr);
    }
    alertWindow_.reset();
    layoutDirty_ = false;
}

void QueuedAlertView::shake() {
    // Earlier animations are removed so that a repeated call starts over. The view then moves 10
    // sideways and back, three times, 0.1 s each way.
    layer()->removeAllAnimations();
    auto animation = platform::BasicAnimation::withKeyPath("transform.translation.x");
    animation->toValue = 10.0;
    animation->duration = 0.1;
    animation->repeatCount = 3;
    animation->autoreverses = true;
    layer()->addAnimation(animation, "transform.translation.x");
}

// ---- Buttons ----

void QueuedAlertView::addButtonWithTitle(const std::string& title, int type, QueuedAlertButtonItem::Action handler) {
    addButtonWithTitle(title, type, std::move(handler), fontForType(type));
}

void QueuedAlertView::addButtonWithTitle(const std::string& title, int type, QueuedAlertButtonItem::Action handler,
                                         const Font& font) {
    // A font given here lasts only until a button font setter changes its value:
    // updateAllButtonsFont() then gives each button the font of its type.
    auto button = buttonItemWithType(type, font);
    button->title = title;
    button->action = std::move(handler);
    button->type = type;
    button->defaultRightLineVisible = showButtonLine;
    button->setTitle(title, platform::StateNormal);
    const size_t existing = buttons_.size();
    if (existing == 0) {
        // A lone button is centred at half the panel's width, x = 70 and 140 wide in a panel of
        // 280, and has no neighbour to be divided from.
        button->defaultRightLineVisible = false;
        button->setFrame(Rect(containerWidth / 4, 0, containerWidth / 2, buttonHeight));
    } else {
        slideInButton(button, existing);
    }
    buttons_.push_back(button);
    bottomScrollView_->addSubview(button);
    const platform::Size content = bottomScrollView_->contentSize();
    // The width grows by one button each time: 140, 280, 420. From the third button on it exceeds
    // the panel's 280 and the strip can scroll.
    bottomScrollView_->setContentSize({content.width + button->frame().width(), buttonHeight});
}

// The first button moves to the left edge and the new one slides in beside the last.
void QueuedAlertView::slideInButton(const std::shared_ptr<QueuedAlertButtonItem>& button, size_t existing) {
    auto first = buttons_.front();
    first->defaultRightLineVisible = showButtonLine;
    first->setNeedsDisplay();
    const double half = containerWidth / 2;
    const double n = static_cast<double>(existing);
    // The button starts one slot to the right of its place. With a width of 280 the second goes
    // from 280 to 140, the third from 420 to 280.
    button->setFrame(Rect(half * (n + 1), 0, half, buttonHeight));
    button->setAlpha(0);
    auto move = [first, button, half, n] {
        Rect f = first->frame();
        f.origin.x = 0;
        first->setFrame(f);
        button->setAlpha(1);
        Rect b = button->frame();
        b.origin.x = half * n;
        button->setFrame(b);
    };
    // Before the alert is on screen there is nothing to animate, so the buttons go straight to
    // their places.
    if (visible_)
        View::animate(0.3, move);
    else
        move();
}

std::shared_ptr<QueuedAlertButtonItem> QueuedAlertView::buttonItemWithType(int type, const Font& font) {
    auto button = std::make_shared<QueuedAlertButtonItem>();
    button->titleLabel()->setFont(font);
    const Color color = colorForType(type);
    button->setTitleColor(color, platform::StateNormal);
    button->setTitleColor(Color::rgb(color.red, color.green, color.blue, 0.8), platform::StateHighlighted);
    QueuedAlertButtonItem* raw = button.get();
    // The button is captured as a raw pointer because a shared_ptr stored in its own handler would
    // keep it alive forever.
    button->addTarget(
        this, [this, raw](platform::Control&) { buttonAction(*raw); }, platform::TouchUpInside);
    return button;
}

void QueuedAlertView::buttonAction(QueuedAlertButtonItem& button) {
    // The handler may dismiss and release the alert; keep both alive until it returns.
    auto me = self();
    auto keep = std::static_pointer_cast<QueuedAlertButtonItem>(button.shared());
    // A button without a handler does nothing when tapped; it does not dismiss the alert either.
    if (button.action) button.action(*me, button);
}

Font QueuedAlertView::fontForType(int type) const {
    switch (type) {
        case QueuedAlertButtonCustom: return customButtonFont_;
        case QueuedAlertButtonCancel: return cancelButtonFont_;
        default: return buttonFont_;
    }
}

Color QueuedAlertView::colorForType(int type) const {
    switch (type) {
        case QueuedAlertButtonCustom: return customButtonColor_;
        case QueuedAlertButtonCancel: return cancelButtonColor_;
        default: return buttonColor_;
    }
}

void QueuedAlertView::setColorToButtonsOfType(const Color& color, int type) {
    for (auto& button : buttons_) {
        // Buttons keep the type they were given, so an unknown one such as 9 is matched as the
        // default type. The type passed in must itself be one of the three.
        if (normalType(button->type) != type) continue;
        button->setTitleColor(color, platform::StateNormal);
        button->setTitleColor(Color::rgb(color.red, color.green, color.blue, 0.8), platform::StateHighlighted);
    }
}

void QueuedAlertView::updateAllButtonsFont() {
    for (auto& button : buttons_) button->titleLabel()->setFont(fontForType(button->type));
}

// The image is not stored, so it reaches only buttons that already exist; call this after adding
// them.
void QueuedAlertView::setButtonImage(const std::shared_ptr<platform::Image>& image, unsigned state, int type) {
    for (auto& button : buttons_)
        if (normalType(button->type) == type) button->setBackgroundImage(image, state);
}

void QueuedAlertView::setDefaultButtonImage(std::shared_ptr<platform::Image> image, unsigned state) {
    setButtonImage(image, state, QueuedAlertButtonDefault);
}

void QueuedAlertView::setCustomButtonImage(std::shared_ptr<platform::Image> image, unsigned state) {
    setButtonImage(image, state, QueuedAlertButtonCustom);
}

void QueuedAlertView::setCancelButtonImage(std::shared_ptr<platform::Image> image, unsigned state) {
    setButtonImage(image, state, QueuedAlertButtonCancel);
}

// ---- Properties ----

void QueuedAlertView::setTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    updateAnimated_ = true;
    // A title can change the height of the top strip, or remove it, so the content and the buttons
    // below must be placed again.
    updateTopScrollView();
    updateContentScrollView();
    updateBottomScrollView();
    invalidateLayout();
}

void QueuedAlertView::setContentView(std::shared_ptr<View> view) {
    // Views are compared by identity: passing the same view again after resizing it changes
    // nothing.
    if (view == contentView_) return;
    contentView_ = std::move(view);
    updateAnimated_ = true;
    updateContentScrollView();
    updateBottomScrollView();
    invalidateLayout();
}

void QueuedAlertView::setViewBackgroundColor(const Color& color) {
    if (color == viewBackgroundColor_) return;
    viewBackgroundColor_ = color;
    if (containerView_) containerView_->setBackgroundColor(color);
    // Runs last because it sets the alpha that the panel finally gets, 0.7 or 1.0.
    updateBlurBackground();
}

void QueuedAlertView::setTitleColor(const Color& color) {
    if (color == titleColor_) return;
    titleColor_ = color;
    // Without a label the stored colour is enough, as updateTopScrollView() applies it when it
    // builds one.
    if (titleLabel_) titleLabel_->setTextColor(color);
}

void QueuedAlertView::setTitleFont(const Font& font) {
    if (font == titleFont_) return;
    titleFont_ = font;
    if (titleLabel_) titleLabel_->setFont(font);
    invalidateLayout();
}

void QueuedAlertView::setButtonFont(const Font& font) {
    if (font == buttonFont_) return;
    buttonFont_ = font;
    updateAllButtonsFont();
}

void QueuedAlertView::setCancelButtonFont(const Font& font) {
    if (font == cancelButtonFont_) return;
    cancelButtonFont_ = font;
    updateAllButtonsFont();
}

void QueuedAlertView::setCustomButtonFont(const Font& font) {
    if (font == customButtonFont_) return;
    customButtonFont_ = font;
    updateAllButtonsFont();
}

void QueuedAlertView::setButtonColor(const Color& color) {
    if (color == buttonColor_) return;
    buttonColor_ = color;
    // Repaints the buttons already there; those added later read the stored colour through
    // colorForType().
    setColorToButtonsOfType(color, QueuedAlertButtonDefault);
}

void QueuedAlertView::setCancelButtonColor(const Color& color) {
    if (color == cancelButtonColor_) return;
    cancelButtonColor_ = color;
    setColorToButtonsOfType(color, QueuedAlertButtonCancel);
}

void QueuedAlertView::setCustomButtonColor(const Color& color) {
    if (color == customButtonColor_) return;
    customButtonColor_ = color;
    setColorToButtonsOfType(color, QueuedAlertButtonCustom);
}

void QueuedAlertView::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    if (containerView_) containerView_->layer()->cornerRadius = radius;
    // The glass view has the same frame as the panel, so its corners must match or they would show
    // behind it.
    if (blurView_) blurView_->layer()->cornerRadius = radius;
}

void QueuedAlertView::setShadowRadius(double radius) {
    if (radius == shadowRadius_) return;
    shadowRadius_ = radius;
    if (containerView_) containerView_->layer()->shadowRadius = radius;
}

void QueuedAlertView::setShowBlurBackground(bool show) {
    if (show == showBlurBackground_) return;
    showBlurBackground_ = show;
    // Does nothing without a panel; setupContainerView() applies the stored choice at the next
    // showing.
    updateBlurBackground();
}

}  // namespace pos
