// Every kind of overlay the app raises takes the desktop's keys as it takes touches: while the
// plain alert, the queued alert over its backdrop, the system alert, the sheet picker or the
// busy overlay stands over the keypad, a digit typed on the desktop keyboard taps no key under
// it (typing 1234 under an alert once keyed an amount behind it). Once the overlay is gone the
// key is tapped again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/ui/widgets/support/WindowHostDelegate.h"
#include "ui/widgets/CompatAlertAction.h"
#include "ui/widgets/CompatAlertController.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/widgets/QueuedAlertView.h"

using namespace platform;

namespace {

class KeysUnderOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        delegate = std::make_shared<widgettest::WindowHostDelegate>();
        Application::shared().setDelegate(delegate);
        screen = std::make_shared<ViewController>();
        screen->view()->setBackgroundColor(Color::whiteColor());
        key = std::make_shared<Button>(Rect(120, 260, 80, 50));
        key->setTitle("7");
        key->keyEquivalent = "7";
        key->addTarget(nullptr, [this](Control&) { ++taps; }, TouchUpInside);
        screen->view()->addSubview(key);
        delegate->window->setRootViewController(screen);
        delegate->window->makeKeyAndVisible();
    }
    void TearDown() override {
        Clock::setTimeScale(1);
        Application::shared().reset();
    }

    static bool waitUntil(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(30));
    }
    // The digit typed on the desktop keyboard taps the keypad's key or not. A closed overlay
    // may still be fading out: the key is tried once a touch reaches it again.
    void expectKeyReaches(bool reaches, const char* under) {
        if (reaches) {
            ASSERT_TRUE(waitUntil([&] { return DesktopWindow::touchPointOf(*key).has_value(); })) << under;
        }
        const int before = taps;
        EXPECT_EQ(DesktopWindow::tapKeyEquivalent("7"), reaches) << under;
        EXPECT_EQ(taps, before + (reaches ? 1 : 0)) << under;
    }

    std::shared_ptr<widgettest::WindowHostDelegate> delegate;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> key;
    int taps = 0;
};

}  // namespace

TEST_F(KeysUnderOverlaysTest, AlertsTakeTheKeysMeantForTheKeypadUnderThem) {
    expectKeyReaches(true, "nothing");

    auto& stack = pos::ModalAlertViewStack::sharedInstance();
    auto alert = pos::ModalAlertView::showAlertWithTitle("意见反馈发送失败", "请稍后再试", std::string("好"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !stack.alertViews().empty(); }));
    expectKeyReaches(false, "the plain alert");
    alert->dismissAlertView();
    alert.reset();
    ASSERT_TRUE(waitUntil([&] { return stack.alertViews().empty(); }));
    expectKeyReaches(true, "the plain alert, closed");

    auto queued = pos::QueuedAlertView::initWithTitle("撤销交易信息", std::make_shared<View>(Rect(0, 0, 260, 60)), "取消");
    queued->show();
    ASSERT_TRUE(waitUntil([&] { return queued->isVisible() && !pos::QueuedAlertView::isAnimating(); }));
    expectKeyReaches(false, "the queued alert");
    queued->dismiss();
    queued.reset();
    ASSERT_TRUE(waitUntil(
        [] { return pos::QueuedAlertView::backgroundWindow() == nullptr && !pos::QueuedAlertView::isAnimating(); }));
    expectKeyReaches(true, "the queued alert, closed");

    auto system = pos::CompatAlertController::alertControllerWithTitle("", "打印机缺纸", pos::CompatAlertController::Alert);
    system->addAction(pos::CompatAlertAction::actionWithTitle("取消打印", nullptr));
    std::weak_ptr<pos::CompatAlertController> weak = system;
    system->showWithSender(nullptr, screen, true);
    system.reset();
    ASSERT_TRUE(waitUntil([&] { return weak.lock() && weak.lock()->isVisible(); }));
    expectKeyReaches(false, "the system alert");
    weak.lock()->dismissAnimated(true);
    ASSERT_TRUE(waitUntil([&] { return !pos::CompatAlertController::hasVisibleAlertController(); }));
    expectKeyReaches(true, "the system alert, closed");
}

TEST_F(KeysUnderOverlaysTest, SheetsAndTheBusyOverlayTakeTheKeysMeantForTheKeypadUnderThem) {
    std::weak_ptr<pos::SheetStringPicker> picker = pos::SheetStringPicker::showPickerWithTitle(
        std::string("选择类型"), pos::SheetStringPicker::rowsFromStrings({"血常规", "尿常规"}), 0,
        [](pos::SheetStringPicker&, int64_t, const std::any&) {}, [](pos::SheetStringPicker&) {}, std::monostate{});
    ASSERT_TRUE(waitUntil([&] { return picker.lock() && picker.lock()->toolbar; }));
    expectKeyReaches(false, "the sheet picker");
    picker.lock()->dismissPicker();
    ASSERT_TRUE(waitUntil([&] { return picker.expired(); }));
    expectKeyReaches(true, "the sheet picker, closed");

    pos::ProgressOverlayCustom::show("正在撤销");
    ASSERT_FALSE(pos::ProgressOverlay::allHUDsForView(delegate->window).empty());
    expectKeyReaches(false, "the busy overlay");
    pos::ProgressOverlayCustom::hide();
    ASSERT_TRUE(waitUntil([&] { return pos::ProgressOverlay::allHUDsForView(delegate->window).empty(); }));
    expectKeyReaches(true, "the busy overlay, closed");
}

// Two alerts stacked: while the top one fades after the click that closed it, the one under it
// waits to come back, and a key typed on the desktop keyboard then taps nothing on the screen
// under both. Put into the desktop window's event queue under a virtual display (skipped when
// none starts); the fade runs four times slower so that the key surely falls inside it.
TEST_F(KeysUnderOverlaysTest, AKeyDuringTheTopAlertsFadeTapsNothingUnderTheAlertBelowIt) {
    if (!test::useSharedVirtualDisplay()) GTEST_SKIP() << "Xvfb could not start";
    if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
    auto desktop = DesktopWindow::open(1.0);
    ASSERT_TRUE(desktop);
    auto& stack = pos::ModalAlertViewStack::sharedInstance();
    auto lower = pos::ModalAlertView::showAlertWithTitle("意见反馈发送失败", "请稍后再试", std::string("好"), nullptr);
    auto upper = pos::ModalAlertView::showAlertWithTitle("密码错误", "", std::string("确定"), nullptr);
    std::optional<Point> close;
    ASSERT_TRUE(waitUntil([&] { return (close = DesktopWindow::touchPointOf(*upper->cancelButton())).has_value(); }));

    Clock::setTimeScale(4);
    desktop->queueMouse(DesktopWindow::MouseAction::Press, *close);
    desktop->queueMouse(DesktopWindow::MouseAction::Release, *close);
    desktop->pumpEvents();
    ASSERT_TRUE(upper->isClosing()) << "the click did not close the top alert";
    desktop->queueText("7");
    desktop->pumpEvents();
    ASSERT_EQ(stack.alertViews().size(), 2u) << "the top alert had gone before the key";
    EXPECT_EQ(taps, 0) << "the key tapped the keypad under both alerts";
    Clock::setTimeScale(1);

    ASSERT_TRUE(waitUntil([&] { return DesktopWindow::touchPointOf(*lower->cancelButton()).has_value(); }))
        << "the alert below did not come back";
    lower->dismissAlertView();
    ASSERT_TRUE(waitUntil([&] { return stack.alertViews().empty(); }));
    expectKeyReaches(true, "both alerts, closed");
    desktop.reset();
}
