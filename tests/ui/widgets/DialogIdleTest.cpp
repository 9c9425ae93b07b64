// test-shards: 2
// Every kind of alert and dialog lets the main loop sleep while it is shown at rest, and
// leaves nothing armed once it is closed: the alert with a password field over its frosted
// backdrop (the manager's prompt), the plain alert, the system alert and action sheet, the
// sheet picker, the keyboard, the busy overlay and the toast. A timer or display refresh left
// running wakes the idle application every frame for good.
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/MainLoopNextWake.h"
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
using testsupport::MainLoopNextWake;

namespace {

class DialogIdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        delegate = std::make_shared<widgettest::WindowHostDelegate>();
        Application::shared().setDelegate(delegate);
        screen = std::make_shared<ViewController>();
        field = std::make_shared<TextField>(Rect(20, 100, 280, 40));
        screen->view()->addSubview(field);
        delegate->window->setRootViewController(screen);
        delegate->window->makeKeyAndVisible();
    }
    void TearDown() override {
        Application::shared().reset();
    }
    // The dialogs' slides and fades run in real time: a frosted backdrop redraws every frame.
    static bool waitUntil(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(30));
    }
    // Once the closing slides and fades have ended (within ten seconds), the loop left alone
    // sleeps through a whole second.
    static void expectIdle(const char* after) {
        auto ahead = std::chrono::steady_clock::duration::zero();
        for (int second = 0; second < 10 && ahead < std::chrono::milliseconds(900); ++second)
            ahead = MainLoopNextWake::sleepAhead(std::chrono::seconds(1));
        EXPECT_GE(ahead, std::chrono::milliseconds(900))
            << "after " << after << " the main loop still wakes in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(ahead).count() << " ms";
    }
    std::shared_ptr<widgettest::WindowHostDelegate> delegate;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<TextField> field;
};

}  // namespace

TEST_F(DialogIdleTest, TheLoopIsIdleBeforeAnyDialog) { expectIdle("nothing"); }

TEST_F(DialogIdleTest, PasswordPromptOverItsFrostedBackdropLeavesNothingArmed) {
    auto content = std::make_shared<View>(Rect(0, 0, 260, 60));
    auto password = std::make_shared<TextField>(Rect(10, 10, 240, 36));
    password->secureTextEntry = true;
    content->addSubview(password);
    auto prompt = pos::QueuedAlertView::initWithTitle("撤销交易信息", content, "取消");
    prompt->show();
    password->becomeFirstResponder();
    ASSERT_TRUE(waitUntil([&] { return prompt->isVisible() && !pos::QueuedAlertView::isAnimating(); }));
    // The frosted glass follows what stands behind it, which stands still.
    expectIdle("the password prompt, shown");
    prompt->dismiss();
    prompt.reset();
    ASSERT_TRUE(waitUntil([] {
        return pos::QueuedAlertView::backgroundWindow() == nullptr && !pos::QueuedAlertView::isAnimating() &&
               !Keyboard::isVisible();
    }));
    expectIdle("the password prompt");
}

TEST_F(DialogIdleTest, PlainAlertLeavesNothingArmed) {
    auto alert = pos::ModalAlertView::showAlertWithTitle("提示", "交易已撤销", std::string("好"), nullptr);
    auto& stack = pos::ModalAlertViewStack::sharedInstance();
    ASSERT_TRUE(waitUntil([&] { return !stack.alertViews().empty(); }));
    expectIdle("the plain alert, shown");
    alert->dismissAlertView();
    alert.reset();
    ASSERT_TRUE(waitUntil([&] { return stack.alertViews().empty(); }));
    expectIdle("the plain alert");
}

TEST_F(DialogIdleTest, SystemAlertAndActionSheetLeaveNothingArmed) {
    for (auto style : {pos::CompatAlertController::Alert, pos::CompatAlertController::ActionSheet}) {
        auto alert = pos::CompatAlertController::alertControllerWithTitle("", "打印机缺纸", style);
        alert->addAction(pos::CompatAlertAction::actionWithTitle("取消打印", nullptr));
        std::weak_ptr<pos::CompatAlertController> weak = alert;
        alert->showWithSender(nullptr, screen, true);
        alert.reset();
        ASSERT_TRUE(waitUntil([&] { return weak.lock() && weak.lock()->isVisible(); }));
        expectIdle(style == pos::CompatAlertController::Alert ? "the system alert, shown" : "the action sheet, shown");
        weak.lock()->dismissAnimated(true);
        ASSERT_TRUE(waitUntil([&] { return !pos::CompatAlertController::hasVisibleAlertController(); }));
        expectIdle(style == pos::CompatAlertController::Alert ? "the system alert" : "the action sheet");
    }
}

TEST_F(DialogIdleTest, SheetPickerLeavesNothingArmed) {
    std::weak_ptr<pos::SheetStringPicker> weak = pos::SheetStringPicker::showPickerWithTitle(
        std::string("选择类型"), pos::SheetStringPicker::rowsFromStrings({"血常规", "尿常规"}), 0,
        [](pos::SheetStringPicker&, int64_t, const std::any&) {}, [](pos::SheetStringPicker&) {}, std::monostate{});
    ASSERT_TRUE(waitUntil([&] { return weak.lock() && weak.lock()->toolbar; }));
    expectIdle("the sheet picker, shown");
    weak.lock()->dismissPicker();
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
    expectIdle("the sheet picker");
}

TEST_F(DialogIdleTest, KeyboardLeavesNothingArmed) {
    field->becomeFirstResponder();
    ASSERT_TRUE(waitUntil([] { return Keyboard::isVisible(); }));
    expectIdle("the keyboard, shown");
    field->resignFirstResponder();
    ASSERT_TRUE(waitUntil([] { return !Keyboard::isVisible(); }));
    expectIdle("the keyboard");
}

TEST_F(DialogIdleTest, BusyOverlayAndToastLeaveNothingArmed) {
    pos::ProgressOverlayCustom::show("正在撤销");
    pos::ProgressOverlayCustom::hide();
    ASSERT_TRUE(waitUntil([&] { return pos::ProgressOverlay::allHUDsForView(delegate->window).empty(); }));
    expectIdle("the busy overlay");
    pos::ProgressOverlayCustom::prompt("网络请求失败");
    ASSERT_TRUE(waitUntil([&] { return !pos::ProgressOverlay::allHUDsForView(delegate->window).empty(); }));
    auto toast = pos::ProgressOverlay::allHUDsForView(delegate->window).back();
    ASSERT_TRUE(waitUntil([&] { return toast->alpha() == 0; }));  // it fades out by itself
    expectIdle("the toast");
}
