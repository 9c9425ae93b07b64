/*
 * Builds and runs a modal alert: a dimmed backdrop with a centred panel holding a title, an
 * optional content view, a message and its buttons. The convenience overloads funnel into build(),
 * which lays the panel out from top to bottom, and show() then hands the alert to the shared
 * stack, while showInternal() puts it in the window and animates it in. A button, a tap on the
 * backdrop or the replacement of the owning screens ends in dismiss(), which reports the choice at
 * once and cleans up when the fade ends. The alerts share one window through the stack, so the
 * closing steps first check whether another alert still needs the dimming or the window.
 */
#include "ui/widgets/ModalAlertView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <typeinfo>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "ui/widgets/ModalAlertViewStack.h"

namespace pos {

using platform::Button;
using platform::Color;
using platform::Font;
using platform::Rect;
using platform::View;

namespace {

constexpr double panelWidth = 270;
// The side margin and the label width add up to the panel: 9 + 252 + 9 = 270, so labels sit
// centred. Change the three together.
constexpr double labelX = 9;
constexpr double labelWidth = 252;
constexpr double gap = 10;
constexpr double rowHeight = 44;
constexpr double lineThickness = 0.5;
// The panel's entrance and the dimming's fade-in; the alert takes touches once they are over.
constexpr double entranceSeconds = 0.3;
// The panel's fade, its shrinking and the backdrop's fade all run for this long. The window is
// hidden when the panel's fade completes, so a longer backdrop fade would be cut off.
constexpr double exitSeconds = 0.2;

const Color pressedColor = Color::rgb255(94, 196, 221);

// The button title from the application's string table ("好").
std::string localizedOk() { return platform::Bundle::main().localizedString("Ok", ""); }

bool newerSystem() { return std::floor(platform::Device::foundationVersionNumber) > 993; }

// Pass exactly three scales: they are paired with the fixed key times 0, 0.5 and 1. With {1.2,
// 1.05, 1.0} over 0.3 seconds the panel starts at 1.2, reaches 1.05 after 0.15 seconds and ends at
// its natural size.
std::shared_ptr<platform::KeyframeAnimation> scaleAnimation(std::initializer_list<double> scales, double duration) {
    auto animation = platform::KeyframeAnimation::withKeyPath("transform");
    for (double s : scales) animation->values.emplace_back(platform::AffineTransform::scale(s, s));
    animation->keyTimes = {0, 0.5, 1};
    animation->duration = duration;
    return animation;
}

// Another alert of the stack that is not closing itself: it will stay on the screen, or come back.
bool anotherAlertIsOpen(const ModalAlertView* closing) {
    // A dismissed alert stays in this list until its fade has completed, so being listed is not
    // enough to count as open; hence the test on isClosing() as well.
    const auto& stacked = ModalAlertViewStack::sharedInstance().alertViews();
    return std::any_of(stacked.begin(), stacked.end(),
                       [closing](const auto& alert) { return alert.get() != closing && !alert->isClosing(); });
}

}  // namespace

std::shared_ptr<ModalAlertView> ModalAlertView::showAlertWithTitle(const std::string& title) {
    // The empty list is spelled with its type to select the overload that takes several titles;
    // bare braces could stand for an absent single title too.
    return showAlertWithTitle(title, "", localizedOk(), std::vector<std::string>{}, nullptr, nullptr);
}

std::shared_ptr<ModalAlertView> ModalAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                                   Completion completion) {
    return showAlertWithTitle(title, message, localizedOk(), std::vector<std::string>{}, nullptr,
                              std::move(completion));
}

// With an empty cancelTitle no button is made at all, and the user can then close the alert only
// by tapping the backdrop.
std::shared_ptr<ModalAlertView> ModalAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                                   const OptionalTitle& cancelTitle,
                                                                   Completion completion) {
    return showAlertWithTitle(title, message, cancelTitle, std::vector<std::string>{}, nullptr, std::move(completion));
}

std::shared_ptr<ModalAlertView> ModalAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                                   const OptionalTitle& cancelTitle,
                                                                   const OptionalTitle& otherTitle,
                                                                   Completion completion) {
    return showAlertWithTitle(title, message, cancelTitle, otherTitle, nullptr, std::move(completion));
}

std::shared_ptr<ModalAlertView> ModalAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                                   const OptionalTitle& cancelTitle,
                                                                   const std::vector<std::string>& otherTitles,
                                                                   Completion completion) {
    return showAlertWithTitle(title, message, cancelTitle, otherTitles, nullptr, std::move(completion));
}

std::shared_ptr<ModalAlertView> ModalAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                                   const OptionalTitle& cancelTitle,
                                                                   const OptionalTitle& otherTitle,
                                                                   std::shared_ptr<View> contentView,
                                                                   Completion completion) {
    auto alert = initWithTitle(title, message, cancelTitle, otherTitle, std::move(contentView), std::move(completion));
    alert->show();
    return alert;
}

std::shared_ptr<ModalAlertView> ModalAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                                   const OptionalTitle& cancelTitle,
                                                                   const std::vector<std::string>& otherTitles,
                                                                   std::shared_ptr<View> contentView,
                                                                   Completion completion) {
    auto alert = initWithTitle(title, message, cancelTitle, otherTitles, std::move(contentView), std::move(completion));
    alert->show();
    return alert;
}

std::shared_ptr<ModalAlertView> ModalAlertView::initWithTitle(const std::string& title, const std::string& message,
                                                              const OptionalTitle& cancelTitle,
                                                              const std::vector<std::string>& otherTitles,
                                                              std::shared_ptr<View> contentView,
                                                              Completion completion) {
    // Construction and build() are separate steps because build() passes shared() to the window
    // and to the touch handlers, which needs an alert already owned by a shared pointer.
    auto alert = std::make_shared<ModalAlertView>();
    alert->build(title, message, cancelTitle, otherTitles, std::move(contentView), std::move(completion));
    return alert;
}

std::shared_ptr<ModalAlertView> ModalAlertView::initWithTitle(const std::string& title, const std::string& message,
                                                              const OptionalTitle& cancelTitle,
                                                              const OptionalTitle& otherTitle,
                                                              std::shared_ptr<View> contentView,
                                                              Completion completion) {
    std::vector<std::string> others;
    // An absent title adds nothing to the list, so the alert gets no second button rather than a
    // blank one.
    if (otherTitle) others.push_back(*otherTitle);
    return initWithTitle(title, message, cancelTitle, others, std::move(contentView), std::move(completion));
}

// Each element is placed below the one before, so the order of calls is the order on the panel.
// With a title 21 high and a message 18 high and no content view, the title spans 10 to 31, the
// message 41 to 59, the line lies at 69 and the buttons start at 69.5.
void ModalAlertView::build(const std::string& title, const std::string& message, const OptionalTitle& cancelTitle,
                           const std::vector<std::string>& otherTitles, std::shared_ptr<View> contentView,
                           Completion completion) {
    attachWindows();
    const Rect frame = frameForOrientation(interfaceOrientation());
    view()->setFrame(frame);
    makePanel(frame);
    titleLabel_ = addLabel(title, Font::boldSystemFont(17), gap);
    double y = titleLabel_->frame().maxY() + gap;
    y = placeContentView(std::move(contentView), y);
    messageLabel_ = addLabel(message, Font::systemFont(15), y);
    auto line = lineLayer(Rect(0, messageLabel_->frame().maxY() + gap, panelWidth, lineThickness));
    buttonsY_ = line->frame().origin.y + lineThickness;
    // Cancel must go in first: addButtonWithTitle() treats the first button it receives as
    // cancelButton_, and the order of adding fixes the indexes given to the completion.
    if (cancelTitle) addButtonWithTitle(*cancelTitle);
    for (const auto& other : otherTitles) addButtonWithTitle(other);
    alertView_->setBounds(Rect(0, 0, panelWidth, 150));
    completion_ = std::move(completion);
    // The real height is known only now that all labels and buttons are in place. Centring comes
    // after it, because growing the frame from its top edge would move the centre.
    resizeViews();
    alertView_->setCenter(centerWithFrame(frame));
    setupGestures();
}

// Alerts share the stack's own alert-level window and never take one another overlay made:
// the queued alert and the sheet picker sit at the same level in windows of their own, and an
// alert that adopted one of those would hide it on closing and leave its owner without it.
void ModalAlertView::attachWindows() {
    // This can be null when no window has the normal level, so later uses of the main window test
    // it first.
    mainWindow_ = windowWithLevel(platform::Window::levelNormal);
    auto& stack = ModalAlertViewStack::sharedInstance();
    alertWindow_ = stack.alertWindow;
    if (!alertWindow_) {
        alertWindow_ = std::make_shared<platform::Window>(platform::Screen::main().bounds());
        alertWindow_->windowLevel = platform::Window::levelAlert;
        alertWindow_->setBackgroundColor(Color::clearColor());
    }
    // Stored back so that the next alert finds this window instead of making its own.
    stack.alertWindow = alertWindow_;
    alertWindow_->setRootViewController(shared());
}

void ModalAlertView::makePanel(const Rect& frame) {
    backgroundView_ = std::make_shared<View>(frame);
    backgroundView_->setBackgroundColor(Color::white(0, 0.25));
    // Starts fully transparent so that showBackgroundView() has something to fade in; the colour
    // itself carries the 25 percent dimming.
    backgroundView_->setAlpha(0);
    // The backdrop goes in before the panel, so it lies underneath. The two are siblings, which
    // keeps touches on the panel away from the backdrop's tap recognizer.
    view()->addSubview(backgroundView_);
    alertView_ = std::make_shared<View>(Rect(0, 0, panelWidth, 150));
    alertView_->setBackgroundColor(Color::white(0.25, 1.0));
    alertView_->layer()->cornerRadius = 8;
    alertView_->layer()->opacity = 0.95;
    // Without clipping, the pressed colour of a button at the bottom edge would show square
    // corners outside the panel's rounded ones.
    alertView_->setClipsToBounds(true);
    view()->addSubview(alertView_);
}

// The row height given to the new label is provisional. Text, font and the unlimited line count
// have to be set before the frame is adjusted, since the measured height depends on all of them.
std::shared_ptr<platform::Label> ModalAlertView::addLabel(const std::string& text, const Font& font, double y) {
    auto label = std::make_shared<platform::Label>(Rect(labelX, y, labelWidth, rowHeight));
    label->setText(text);
    label->setFont(font);
    label->setTextColor(Color::whiteColor());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setLineBreakMode(platform::LineBreakMode::WordWrap);
    label->setNumberOfLines(0);
    label->setFrame(adjustLabelFrameHeight(*label));
    alertView_->addSubview(label);
    return label;
}

// Returns the y at which the next element starts: a view 100 high placed at 41 gives 41 + 100 + 10
// = 151, and no view gives y back unchanged, leaving no empty gap. The view keeps its own size and
// is only moved, centred on x = 135.
double ModalAlertView::placeContentView(std::shared_ptr<View> contentView, double y) {
    if (!contentView) return y;
    contentView_ = std::move(contentView);
    const Rect own = contentView_->frame();
    contentView_->setFrame(Rect(0, y, own.width(), own.height()));
    contentView_->setCenter({panelWidth / 2, contentView_->center().y});
    alertView_->addSubview(contentView_);
    return y + own.height() + gap;
}

std::shared_ptr<Button> ModalAlertView::genericButton() {
    auto button = std::make_shared<Button>(Rect(), platform::ButtonType::Custom);
    button->setBackgroundColor(Color::clearColor());
    button->titleLabel()->setFont(Font::systemFont(17));
    button->setTitleColor(Color::whiteColor(), platform::StateNormal);
    button->setTitleColor(Color::white(0.25), platform::StateHighlighted);
    // The alert owns its buttons, so a handler holding the alert strongly would form a cycle and
    // neither would be freed.
    std::weak_ptr<ModalAlertView> weak = std::static_pointer_cast<ModalAlertView>(shared());
    button->addTarget(
        this,
        [weak](platform::Control& sender) {
            if (auto self = weak.lock()) self->dismiss(&sender);
        },
        platform::TouchUpInside);
    // The pressed colour is set on touch down and taken away when the finger slides off. A release
    // inside does not clear it, as the alert is closing by then.
    button->addTarget(
        this, [](platform::Control& sender) { setBackgroundColorForButton(static_cast<Button&>(sender)); },
        platform::TouchDown);
    button->addTarget(
        this, [](platform::Control& sender) { clearBackgroundColorForButton(static_cast<Button&>(sender)); },
        platform::TouchDragExit);
    return button;
}

// The line is a sublayer and not a subview, so resizeViews() does not count it as content.
std::shared_ptr<platform::Layer> ModalAlertView::lineLayer(const Rect& frame) {
    auto line = std::make_shared<platform::Layer>();
    line->setFrame(frame);
    line->backgroundColor = Color::white(0.9, 0.3);
    alertView_->layer()->addSublayer(line);
    return line;
}

// Returns the button's position in buttons_, the same number report() later gives to the
// completion. The first button fills the row, the second splits it, and from the third on they are
// stacked. The panel's height is not touched here; build() calls resizeViews() after the last
// button.
long ModalAlertView::addButtonWithTitle(const std::string& title) {
    auto button = genericButton();
    button->setTitle(title, platform::StateNormal);
    button->titleLabel()->setFont(Font::boldSystemFont(17));
    if (!cancelButton_) {
        cancelButton_ = button;
        button->setFrame(Rect(0, buttonsY_, panelWidth, rowHeight));
    } else if (buttons_.size() < 2) {
        layOutSecondButton(button);
    } else {
        layOutStackedButton(button);
    }
    alertView_->addSubview(button);
    // Added only after the layout, which relies on buttons_ still holding just the earlier
    // buttons: their count picks the arrangement and the last of them is the row to continue from.
    buttons_.push_back(button);
    return static_cast<long>(buttons_.size()) - 1;
}

// Cancel on the left in regular weight, the other on the right in bold.
void ModalAlertView::layOutSecondButton(const std::shared_ptr<Button>& button) {
    // Both halves are 135 wide, and the dividing line starts where the right one does. It is kept
    // in verticalLine_ because a third button has to remove it again.
    verticalLine_ = lineLayer(Rect(panelWidth / 2, buttonsY_, lineThickness, rowHeight));
    button->setFrame(Rect(panelWidth / 2, buttonsY_, panelWidth / 2, rowHeight));
    otherButton_ = button;
    cancelButton_->setFrame(Rect(0, buttonsY_, panelWidth / 2, rowHeight));
    cancelButton_->titleLabel()->setFont(Font::systemFont(17));
}

// Three or more: full-width rows, cancel on top, only the newest bold.
void ModalAlertView::layOutStackedButton(const std::shared_ptr<Button>& button) {
    auto last = buttons_.back();
    last->titleLabel()->setFont(Font::systemFont(17));
    // True only when the third button arrives: the side-by-side pair is turned into two full rows
    // once, and later buttons just go below.
    if (buttons_.size() == 2) {
        if (verticalLine_) verticalLine_->removeFromSuperlayer();
        lineLayer(Rect(0, buttonsY_ + rowHeight, panelWidth, lineThickness));
        last->setFrame(Rect(0, buttonsY_ + rowHeight, panelWidth, rowHeight));
        cancelButton_->setFrame(Rect(0, buttonsY_, panelWidth, rowHeight));
    }
    // Read after the pair has been rearranged, so that it is the row's new place. With buttonsY_
    // at 69.5, cancel is at 69.5, the second at 113.5, the third at 157.5 and a fourth at 201.5.
    const double y = last->frame().origin.y + rowHeight;
    button->setFrame(Rect(0, y, panelWidth, rowHeight));
    lineLayer(Rect(0, y, panelWidth, lineThickness));
}

// The panel grows to its labels and content view plus the button block; buttons themselves
// are left out of the sum (a subclass of the button class counts as content).
void ModalAlertView::resizeViews() {
    double height = 0;
    for (const auto& subview : alertView_->subviews()) {
        const platform::View& view = *subview;
        // Applied to a reference, typeid gives the object's actual class; applied to the pointer
        // it would compare only the declared type.
        if (typeid(view) != typeid(Button)) height += view.frame().height() + gap;
    }
    const size_t n = buttons_.size();
    // One or two buttons share a single row of 44; three need 3 × 44 = 132.
    const double block = n == 0 ? 0 : n <= 2 ? rowHeight : rowHeight * static_cast<double>(n);
    Rect frame = alertView_->frame();
    frame.size.height = height + block + gap;
    alertView_->setFrame(frame);
}

void ModalAlertView::setupGestures() {
    std::weak_ptr<ModalAlertView> weak = std::static_pointer_cast<ModalAlertView>(shared());
    tap_ = std::make_shared<platform::TapGestureRecognizer>();
    tap_->numberOfTapsRequired = 1;
    tap_->addTarget(this, [weak](platform::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->dismiss(&recognizer);
    });
    // The recognizer is kept in tap_ because its address also serves as the mark of a cancelling
    // close, in report() and in show().
    backgroundView_->addGestureRecognizer(tap_);
    backgroundView_->setUserInteractionEnabled(true);
    backgroundView_->setMultipleTouchEnabled(false);
}

// An alert shown over the app's screens belongs to them: when their stack is replaced (a
// partner's call restarting at the log-in) it leaves as if cancelled rather than standing over
// the screens that replace them. One shown before any screen stands is the app's own.
void ModalAlertView::show() {
    closing_ = false;
    view()->setLeaving(false);
    if (auto screen = platform::ViewController::standingScreen()) {
        // Passing the tap recognizer as the sender is what makes report() treat this as a cancel.
        // The handler holds the alert weakly, so registering it does not keep a closed alert
        // alive.
        screen->closeWithScreen(this, [weak = std::weak_ptr<ModalAlertView>(
                                           std::static_pointer_cast<ModalAlertView>(shared()))] {
            if (auto alert = weak.lock(); alert && !alert->closing_) alert->dismiss(alert->tap_.get());
        });
    }
    // Nothing is drawn by show() itself: the alert is handed to the stack, and showInternal() does
    // the work on the window.
    ModalAlertViewStack::sharedInstance().push(std::static_pointer_cast<ModalAlertView>(shared()));
}

// Only takes the view off the window. Unlike dismiss() it leaves the stack, the shared window and
// the completion alone.
void ModalAlertView::hide() { view()->removeFromSuperview(); }

void ModalAlertView::showInternal() {
    // The shared window may have been hidden by hideWindow() or marked as leaving by
    // fadeOutBackground() for an earlier alert, so both states are undone before it is used again.
    alertWindow_->setHidden(false);
    alertWindow_->setLeaving(false);
    alertWindow_->addSubview(view());
    alertWindow_->makeKeyAndVisible();
    visible_ = true;
    view()->appearFor(entranceSeconds);
    showBackgroundView();
    showAlertAnimation();
}

void ModalAlertView::showBackgroundView() {
    auto main = mainWindow();
    // The dimmed tint set here is put back by fadeOutBackground() under the same condition; keep
    // the two in step.
    if (main && newerSystem()) {
        main->setTintAdjustmentMode(platform::TintAdjustmentMode::Dimmed);
        main->tintColorDidChange();
    }
    auto background = backgroundView_;
    View::animate(entranceSeconds, [background] { background->setAlpha(1.0); });
}

void ModalAlertView::showAlertAnimation() {
    auto animation = scaleAnimation({1.2, 1.05, 1.0}, entranceSeconds);
    // Together with removedOnCompletion being false, this holds the last scale, 1.0, after the
    // animation has run.
    animation->fillMode = platform::FillMode::Forwards;
    animation->removedOnCompletion = false;
    alertView_->layer()->addAnimation(animation, "showAlert");
}

void ModalAlertView::dismissAlertAnimation() {
    auto animation = scaleAnimation({1.0, 0.95, 0.8}, exitSeconds);
    // Once this ends the panel is no longer held at 0.8, but it does not reappear larger: the fade
    // in dismiss() lasts equally long and has made it transparent by then.
    animation->fillMode = platform::FillMode::Removed;
    alertView_->layer()->addAnimation(animation, "dismissAlert");
}

// The sender serves only as an identity, compared by address in report() and never dereferenced.
// Null is accepted and matches no button.
void ModalAlertView::dismiss(const void* sender) {
    // A second tap during the closing animation must not report again.
    if (closing_) return;
    closing_ = true;
    visible_ = false;
    // From here the alert only fades: it still covers the screen for touches, but takes none,
    // and a desktop key belongs to what lies under it.
    view()->setLeaving(true);
    // The completion block holds the alert strongly on purpose: popping it from the stack may drop
    // the last other reference while the cleanup still needs it.
    auto self = std::static_pointer_cast<ModalAlertView>(shared());
    if (!anotherAlertIsOpen(this)) fadeOutBackground();
    auto panel = alertView_;
    View::animate(
        exitSeconds, [panel] { panel->setAlpha(0); },
        [self](bool) {
            auto& stack = ModalAlertViewStack::sharedInstance();
            // The pop has to come before the check for an empty stack below, or this alert would
            // count itself and the window would stay up.
            stack.pop(self.get());
            self->view()->removeFromSuperview();
            self->releaseWindow();
            // Whatever order the alerts close in, the last one gone takes the shared window away:
            // left up empty, it would swallow every touch. One opened meanwhile keeps it up.
            if (stack.alertViews().empty()) self->hideWindow();
        });
    // The completion runs as soon as the fade has been started, not when it ends. This alert is
    // then already marked as closing but still in the stack, so an alert opened from the
    // completion finds the shared window in place.
    report(sender);
}

void ModalAlertView::hideWindow() {
    // Hiding the alert window is not enough for the app to go on: the main window is made key
    // again so that it receives input.
    alertWindow_->setHidden(true);
    if (auto main = mainWindow()) main->makeKeyAndVisible();
}

// The alert holds its window and the window holds the alert built last as its root controller:
// a closed alert gives that place up, or the two keep each other alive once the stack has
// moved on to another window.
void ModalAlertView::releaseWindow() {
    // A newer alert may have taken the root place in build(), and clearing it unchecked would
    // remove that one instead.
    if (alertWindow_->rootViewController().get() == this) alertWindow_->setRootViewController(nullptr);
}

// The last open alert to close takes the dimming away; the window goes when it is gone.
void ModalAlertView::fadeOutBackground() {
    // Only an alert that leaves no other open shrinks as it goes; the rest just fade.
    dismissAlertAnimation();
    auto main = mainWindow();
    if (main && newerSystem()) {
        main->setTintAdjustmentMode(platform::TintAdjustmentMode::Automatic);
        main->tintColorDidChange();
    }
    auto background = backgroundView_;
    // The emptied window covers the screen for touches until it is hidden when the fade ends;
    // a desktop key already reaches the screen under it.
    alertWindow_->setLeaving(true);
    View::animate(exitSeconds, [background] { background->setAlpha(0); });
}

// With a cancel and one other button, cancel gives (true, 0), the other gives (false, 1) and a tap
// on the backdrop gives (true, notFound). An alert without buttons gives -1 as its index whatever
// the sender.
void ModalAlertView::report(const void* sender) {
    if (!completion_) return;
    // The null test matters when there are no buttons: cancelButton_ is then null as well and
    // would equal a null sender.
    const bool cancelled = sender != nullptr && (sender == cancelButton_.get() || sender == tap_.get());
    long index = notFound;
    if (buttons_.empty()) {
        index = -1;
    } else {
        auto found = std::find_if(buttons_.begin(), buttons_.end(), [&](const auto& b) { return b.get() == sender; });
        if (found != buttons_.end()) index = static_cast<long>(found - buttons_.begin());
    }
    completion_(cancelled, index);
}

// Takes the first window whose level is exactly equal, or returns null when there is none.
std::shared_ptr<platform::Window> ModalAlertView::windowWithLevel(double level) {
    for (const auto& window : platform::Application::shared().windows())
        if (window->windowLevel == level) return window;
    return nullptr;
}

Rect ModalAlertView::frameForOrientation(platform::InterfaceOrientation orientation) {
    const Rect screen = platform::Screen::main().bounds();
    const bool landscape = orientation == platform::InterfaceOrientation::LandscapeRight ||
                           orientation == platform::InterfaceOrientation::LandscapeLeft;
    // Width and height are swapped for both landscape directions: a screen of 320 by 568 gives a
    // frame of 568 by 320. The origin stays as it is.
    return landscape ? Rect(screen.origin.x, screen.origin.y, screen.height(), screen.width()) : screen;
}

// On older systems the centre is raised by the offset: a frame of 320 by 480 at the origin gives
// (160, 220) there and (160, 240) on newer ones.
platform::Point ModalAlertView::centerWithFrame(const Rect& frame) {
    return {frame.midX(), frame.midY() - statusBarOffset()};
}

double ModalAlertView::statusBarOffset() { return newerSystem() ? 0 : 20; }

Rect ModalAlertView::adjustLabelFrameHeight(const platform::Label& label) {
    Rect frame = label.frame();
    // An empty text takes no height at all. Otherwise the width is fixed and the height
    // practically unbounded, so the result is what the wrapped text needs.
    frame.size.height = label.text().empty() ? 0 : label.sizeThatFits({frame.width(), FLT_MAX}).height;
    return frame;
}

void ModalAlertView::willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation orientation,
                                                               double /*duration*/) {
    // The backdrop takes on the new frame, while the panel keeps its size and is only centred
    // again.
    const Rect frame = frameForOrientation(orientation);
    backgroundView_->setFrame(frame);
    alertView_->setCenter(centerWithFrame(frame));
}

bool ModalAlertView::prefersStatusBarHidden() { return platform::Application::shared().statusBarHidden; }

void ModalAlertView::setBackgroundColorForButton(Button& button) { button.setBackgroundColor(pressedColor); }

void ModalAlertView::clearBackgroundColorForButton(Button& button) { button.setBackgroundColor(Color::clearColor()); }

// Recolours the backdrop behind the panel, not the window; setBackgroundColor() is the one for the
// panel. The colour's own alpha sets how strongly the screen is dimmed.
void ModalAlertView::setWindowTintColor(const Color& color) { backgroundView_->setBackgroundColor(color); }

void ModalAlertView::setBackgroundColor(const Color& color) { alertView_->setBackgroundColor(color); }

void ModalAlertView::setTitleColor(const Color& color) { titleLabel_->setTextColor(color); }

void ModalAlertView::setTitleFont(const Font& font) { titleLabel_->setFont(font); }

void ModalAlertView::setMessageColor(const Color& color) { messageLabel_->setTextColor(color); }

void ModalAlertView::setMessageFont(const Font& font) { messageLabel_->setFont(font); }

// The button is recognised by address and its own colour is used if one was set; otherwise the
// common pressed colour applies. Since otherButton_ is the second button added, a third or later
// one gets the common colour too.
void ModalAlertView::setCustomBackgroundColorForButton(Button& button) {
    if (&button == cancelButton_.get() && cancelPressedColor_) {
        button.setBackgroundColor(*cancelPressedColor_);
    } else if (&button == otherButton_.get() && otherPressedColor_) {
        button.setBackgroundColor(*otherPressedColor_);
    } else {
        button.setBackgroundColor(pressedColor);
    }
}

}  // namespace pos
