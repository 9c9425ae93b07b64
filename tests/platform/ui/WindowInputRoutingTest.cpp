// Input put into the desktop window's event queue, as a person's mouse and keyboard put it,
// under a virtual display (skipped when none starts): a field's keyboard shows what its
// delegate chose as editing began, from the first click; the keyboard of a field in an alert
// stands above the alert and its backdrop; keys and typing reach only what stands on top.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/VirtualDisplay.h"

using namespace platform;

namespace {

// Sets a field up once editing begins, as the transfer and repayment forms do: a number pad
// with a bar above it.
struct BarOnBeginEditing : TextFieldDelegate {
    std::shared_ptr<View> bar = std::make_shared<View>(Rect(0, 0, 320, 44));
    void textFieldDidBeginEditing(TextField& field) override {
        field.keyboardType = KeyboardType::NumberPad;
        field.setInputAccessoryView(bar);
    }
};

// The visible key of the on-screen keyboard with that title, null when none is shown.
Button* shownKey(View& view, const std::string& title) {
    if (view.isHidden()) return nullptr;
    if (auto* key = dynamic_cast<Button*>(&view); key && key->titleForState(StateNormal) == title) return key;
    for (const auto& sub : view.subviews())
        if (Button* found = shownKey(*sub, title)) return found;
    return nullptr;
}

// A window at the alert level with a box in the middle, over a clear root that takes every
// touch off the box, as the app's alerts stand.
std::shared_ptr<Window> raiseAlert(const std::shared_ptr<View>& content = nullptr) {
    auto root = std::make_shared<ViewController>();
    root->view()->setBackgroundColor(Color::clearColor());
    auto box = std::make_shared<View>(Rect(30, 150, 260, 140));
    box->setBackgroundColor(Color::whiteColor());
    if (content) box->addSubview(content);
    root->view()->addSubview(box);
    auto alert = std::make_shared<Window>();
    alert->setOpaque(false);
    alert->windowLevel = Window::levelAlert;
    alert->setRootViewController(root);
    alert->makeKeyAndVisible();
    return alert;
}

class WindowInputRoutingTest : public testing::Test {
protected:
    void SetUp() override {
        if (!test::useSharedVirtualDisplay()) GTEST_SKIP() << "Xvfb could not start";
        if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
        Application::shared().reset();
        desktop = DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
        root = std::make_shared<ViewController>();
        root->view()->setBackgroundColor(Color::whiteColor());
        field = std::make_shared<TextField>(Rect(40, 100, 240, 40));
        root->view()->addSubview(field);
        key = std::make_shared<Button>(Rect(40, 300, 80, 50));
        key->setTitle("7");
        key->keyEquivalent = "7";
        key->addTarget(nullptr, [this](Control&) { ++keyTaps; }, TouchUpInside);
        root->view()->addSubview(key);
        screen = std::make_shared<Window>();
        screen->setRootViewController(root);
        screen->makeKeyAndVisible();
    }
    void TearDown() override {
        if (auto* responder = Responder::firstResponder()) responder->resignFirstResponder();
        desktop.reset();
        Application::shared().reset();
    }

    // A click of the mouse where a touch on the view lands, as drawn in the frame shown.
    void clickOn(const View& view) {
        desktop->presentFrame();
        const auto point = DesktopWindow::touchPointOf(view);
        ASSERT_TRUE(point) << view.className() << " cannot be touched";
        desktop->queueMouse(DesktopWindow::MouseAction::Press, *point);
        desktop->queueMouse(DesktopWindow::MouseAction::Release, *point);
        desktop->pumpEvents();
    }
    void type(const std::string& text) {
        desktop->queueText(text);
        desktop->pumpEvents();
    }
    void press(DesktopWindow::Key key) {
        desktop->queueKey(key);
        desktop->pumpEvents();
    }

    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<TextField> field;
    std::shared_ptr<Button> key;
    std::shared_ptr<Window> screen;
    int keyTaps = 0;
};

}  // namespace

// The first click on the field shows the number pad and the bar its delegate set as editing
// began, and the keyboard's notification gives the frame with the bar.
TEST_F(WindowInputRoutingTest, TheFirstFocusShowsTheKeyboardAndBarTheDelegateChose) {
    BarOnBeginEditing delegate;
    field->delegate = &delegate;
    Rect announced;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        Keyboard::willShowNotification, nullptr,
        [&](const Notification& n) { announced = std::any_cast<Rect>(n.userInfo.at(Keyboard::frameEndKey)); });
    clickOn(*field);
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(field->isFirstResponder());
    ASSERT_TRUE(Keyboard::isVisible());
    auto keyboard = Keyboard::window();
    EXPECT_EQ(delegate.bar->window(), keyboard.get()) << "the bar stands over the keyboard";
    EXPECT_EQ(Keyboard::frame().height(), Keyboard::keyboardHeight + 44);
    EXPECT_EQ(announced, Keyboard::frame());
    EXPECT_TRUE(shownKey(*keyboard, "1")) << "a number pad";
    EXPECT_FALSE(shownKey(*keyboard, "q")) << "no letters";
    clickOn(*shownKey(*keyboard, "5"));
    EXPECT_EQ(field->text(), "5");
    field->delegate = nullptr;
}

// A field in an alert: its keyboard stands above the alert and the alert's dimmed backdrop, so
// a click on a key types; a key of the screen's keypad under the alert takes no key.
TEST_F(WindowInputRoutingTest, TheKeyboardOfAFieldInAnAlertStandsAboveTheAlertAndItsBackdrop) {
    auto backdrop = std::make_shared<Window>();
    backdrop->windowLevel = Window::levelAlert - 1;
    backdrop->setBackgroundColor(Color::white(0, 0.5));
    backdrop->setHidden(false);
    auto password = std::make_shared<TextField>(Rect(10, 40, 240, 36));
    password->keyboardType = KeyboardType::NumberPad;
    auto alert = raiseAlert(password);
    clickOn(*password);
    ASSERT_TRUE(password->isFirstResponder());
    auto keyboard = Keyboard::window();
    ASSERT_TRUE(keyboard);
    EXPECT_GT(keyboard->windowLevel, alert->windowLevel);
    for (const char* digit : {"1", "2", "3", "4"}) clickOn(*shownKey(*keyboard, digit));
    EXPECT_EQ(password->text(), "1234");
    password->resignFirstResponder();

    // The screen's own field keeps its keyboard under the alerts raised over it.
    alert->setHidden(true);
    backdrop->setHidden(true);
    clickOn(*field);
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_LT(Keyboard::window()->windowLevel, Window::levelAlert);
}

// A window that covers the screen for touches covers it for keys: the keypad's digit and a
// sheet's Esc go nowhere under an alert, and typing does not reach the field under it. With
// the alert gone they reach them again.
TEST_F(WindowInputRoutingTest, KeysAndTypingReachNothingUnderAnAlert) {
    int cancels = 0;
    auto sheetRoot = std::make_shared<ViewController>();
    sheetRoot->view()->setBackgroundColor(Color::clearColor());
    auto bar = std::make_shared<Toolbar>(Rect(0, 380, 320, 44));
    bar->setItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [&](BarButtonItem&) { ++cancels; })});
    sheetRoot->view()->addSubview(bar);
    auto sheet = std::make_shared<Window>();
    sheet->setOpaque(false);
    sheet->windowLevel = Window::levelAlert;
    sheet->setRootViewController(sheetRoot);
    sheet->makeKeyAndVisible();
    bar->layoutIfNeeded();

    auto alert = raiseAlert();
    type("7");
    press(DesktopWindow::Key::Escape);
    EXPECT_EQ(keyTaps, 0) << "the keypad under the alert";
    EXPECT_EQ(cancels, 0) << "the sheet under the alert";
    alert->setHidden(true);
    press(DesktopWindow::Key::Escape);
    EXPECT_EQ(cancels, 1);
    sheet->setHidden(true);
    type("7");
    EXPECT_EQ(keyTaps, 1);

    ASSERT_TRUE(field->becomeFirstResponder());
    type("12");
    alert->setHidden(false);
    type("34");
    press(DesktopWindow::Key::Backspace);
    EXPECT_EQ(field->text(), "12") << "typing went to the field under the alert";
}

// A view raised over the keypad in its own window (a busy overlay, the card-wait panel) takes
// its keys as it takes its touches.
TEST_F(WindowInputRoutingTest, AKeyDoesNotReachAControlUnderAnOverlayInItsOwnWindow) {
    auto overlay = std::make_shared<View>(root->view()->bounds());
    overlay->setBackgroundColor(Color::white(0, 0.3));
    root->view()->addSubview(overlay);
    type("7");
    EXPECT_EQ(keyTaps, 0);
    overlay->removeFromSuperview();
    type("7");
    EXPECT_EQ(keyTaps, 1);
}
