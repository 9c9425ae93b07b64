/*
 * Builds an alert or action sheet by hand and sees it through from presentation to dismissal.
 * Actions and text fields gather in lists that loadView lays out from top to bottom in one box
 * over a dimming veil, so they must be added before the view loads. A button tap goes to
 * triggerAction, which accepts one action, runs its handler and dismisses. The appearance
 * callbacks pass the appearing and leaving states to the view and, where presentInOwnWindow made
 * one, to the alert's window, which is taken down after the dismissal.
 */
#include "platform/ui/AlertController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {
constexpr double kAlertWidth = 270;
constexpr double kButtonHeight = 44;
}

std::shared_ptr<AlertAction> AlertAction::withTitle(const std::string& title, AlertActionStyle style, Handler handler) {
    return std::make_shared<AlertAction>(title, style, std::move(handler));
}

std::shared_ptr<AlertController> AlertController::create(const std::string& title, const std::string& message,
                                                         AlertControllerStyle style) {
    return std::make_shared<AlertController>(title, message, style);
}

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    setTitle(title);
    modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    // A null action is dropped, so loadView can use each entry without a check.
    if (action) actions_.push_back(action);
}

void AlertController::addTextField(std::function<void(TextField&)> configure) {
    // The width and origin are provisional: loadView gives the field its final frame. The defaults
    // are set before configure runs, so the caller can override them.
    auto field = std::make_shared<TextField>(Rect(0, 0, kAlertWidth - 30, 26));
    field->borderStyle = TextBorderStyle::Line;
    field->font = Font::systemFont(13);
    if (configure) configure(*field);
    textFields_.push_back(field);
}

void AlertController::triggerAction(const std::shared_ptr<AlertAction>& action) {
    // The first accepted action wins. Once executed_ is set, later taps do nothing, whichever
    // button they hit.
    if (!action || !action->enabled || executed_) return;
    // Holds the controller until the method returns, since the handler or the dismissal may
    // release the last other reference.
    auto keep = shared();
    // Recorded before the handler runs, so a handler that calls back in here is turned away and
    // executedAction() already answers with this action.
    executed_ = action;
    if (action->handler) action->handler(*action);
    // Tested after the handler, which may itself have dismissed the alert.
    if (presentingViewController()) dismissViewController(true);
}

void AlertController::loadView() {
    Rect screen = Screen::main().bounds();
    auto veil = std::make_shared<View>(screen);
    veil->setBackgroundColor(Color::white(0, 0.4));
    veil->setAutoresizingMask(FlexibleWidth | FlexibleHeight);

    bool sheet = style_ == AlertControllerStyle::ActionSheet;
    double width = sheet ? screen.width() - 16 : kAlertWidth;
    auto box = std::make_shared<View>();
    box->setBackgroundColor(Color::white(0.97));
    box->layer()->cornerRadius = 13;
    box->setClipsToBounds(true);
    // The running top edge of the next item. Each label, field and button block starts here, and
    // the final value gives the box its height.
    double y = 16;
    auto addLabel = [&](const std::string& text, const Font& font) {
        // Empty text takes no room, so an alert without a title starts with its message at y = 16.
        if (text.empty()) return;
        auto label = std::make_shared<Label>();
        label->setText(text);
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Center);
        TextAttributes a;
        a.font = font;
        double h = TextLayout::boundingSize(text, a, {width - 30, 0}).height;
        label->setFrame(Rect(15, y, width - 30, h));
        box->addSubview(label);
        y += h + 6;
    };
    addLabel(title(), Font::boldSystemFont(17));
    addLabel(message_, Font::systemFont(13));
    for (auto& field : textFields_) {
        field->setFrame(Rect(15, y + 4, width - 30, 26));
        box->addSubview(field);
        // A field uses 34 points: 4 above it, 26 for itself and 4 below.
        y += 34;
    }
    y += 10;
    // Exactly two actions in an alert share a row, each 135 wide in the 270 box. A sheet, or
    // another number of actions, stacks them at full width.
    bool sideBySide = !sheet && actions_.size() == 2;
    for (size_t i = 0; i < actions_.size(); ++i) {
        auto action = actions_[i];
        auto button = std::make_shared<Button>(Rect(), ButtonType::System);
        button->setTitle(action->title);
        button->setTitleColor(action->style == AlertActionStyle::Destructive ? Color::redColor() : Color::rgb(0, 122 / 255.0, 1));
        button->titleLabel()->setFont(action->style == AlertActionStyle::Cancel ? Font::boldSystemFont(17) : Font::systemFont(17));
        // Copied once. Changing action->enabled later does not update the button, though
        // triggerAction still checks the current value.
        button->setEnabled(action->enabled);
        if (sideBySide) button->setFrame(Rect(i * width / 2, y, width / 2, kButtonHeight));
        else button->setFrame(Rect(0, y + i * kButtonHeight, width, kButtonHeight));
        // The button's closure must not own the controller, which owns the view that holds the
        // button: a strong pointer would close a cycle and keep them all alive.
        std::weak_ptr<ViewController> weak = shared();
        button->addTarget(this, [weak, action](Control&) {
            if (auto self = std::static_pointer_cast<AlertController>(weak.lock())) self->triggerAction(action);
        }, TouchUpInside);
        auto line = std::make_shared<View>(Rect(0, button->frame().minY(), width, 0.5));
        line->setBackgroundColor(Color::white(0.8));
        box->addSubview(line);
        box->addSubview(button);
    }
    // One row counts once and a stack counts each action: three stacked actions need 132 points.
    double buttons = sideBySide ? kButtonHeight : actions_.size() * kButtonHeight;
    double height = y + buttons;
    // A sheet sits 8 points from the sides and the bottom, while an alert is centred: on a
    // 320-point wide screen its x is (320 - 270) / 2 = 25.
    box->setFrame(sheet ? Rect(8, screen.height() - height - 8, width, height)
                        : Rect((screen.width() - width) / 2, (screen.height() - height) / 2, width, height));
    box->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
    veil->addSubview(box);
    setView(veil);
}

// While it comes in the alert takes no touch: a tap made before it could be seen goes nowhere.
void AlertController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Undoes what viewWillDisappear set, in case the same controller is presented again.
    view()->setLeaving(false);
    view()->setAppearing(animated);
}

void AlertController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    view()->setAppearing(false);
}

// Once it starts going the alert still covers the screen until its fade ends, but its buttons
// cannot end it a second time; a desktop key already belongs to the screen under it.
void AlertController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    view()->setLeaving(true);
    if (auto own = ownWindow_.lock()) own->setLeaving(true);
}

// The window made for the alert goes when the alert has gone; its root goes on the next turn
// (the dismissal that called here still holds it).
void AlertController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    auto own = ownWindow_.lock();
    // An alert presented from an ordinary controller has no window of its own and needs no further
    // teardown.
    if (!own) return;
    ownWindow_.reset();
    own->setHidden(true);
    // The closure's copy of the pointer keeps the window alive until its root is released.
    DispatchQueue::main()->async([own] { own->setRootViewController(nullptr); });
}

// The alert refers to the window only weakly, so the returned pointer is the caller's means of
// keeping it.
std::shared_ptr<Window> AlertController::presentInOwnWindow(const std::shared_ptr<AlertController>& alert) {
    auto window = std::make_shared<Window>();
    window->windowLevel = Window::levelAlert;
    window->setBackgroundColor(Color::clearColor());
    auto root = std::make_shared<ViewController>();
    root->view()->setBackgroundColor(Color::clearColor());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Set before presenting, so that the disappearance callbacks can find the window however soon
    // the alert is dismissed.
    alert->ownWindow_ = window;
    root->presentViewController(alert, true);
    return window;
}

}  // namespace platform
