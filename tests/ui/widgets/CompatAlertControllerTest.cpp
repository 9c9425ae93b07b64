// The compatible alert controller over the system alert: the paper-out question's two ways
// out each run their handler and the dismiss callbacks exactly once; a dismissal by code;
// showing with no controller; the localized convenience titles.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/CompatAlertController.h"

using namespace platform;
using pos::CompatAlertAction;
using pos::CompatAlertController;

namespace {

// The same text serves as the alert's message and as what is searched for on screen, so both uses
// have to stay identical.
constexpr const char* kPaperOut = "打印机缺纸，请添加打印纸后，按重新打印键进行打印";

// Alerts are presented for real from a controller in a visible window, with animations shortened
// by the clock's scale. Tests therefore wait for a state to arrive instead of assuming that it
// holds right after a call.
class CompatAlertControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.02);
        screen = std::make_shared<ViewController>();
        window = std::make_shared<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // An alert a test leaves up goes away, so that it no longer counts as visible.
        if (screen->presentedViewController()) screen->dismissViewController(false);
        // The time scale is global; left at 0.02 it would speed up whatever test runs next in the
        // process.
        Clock::setTimeScale(1);
        Application::shared().reset();
    }
    // The bound is generous because it is only used up when the predicate never turns true; a
    // passing wait returns as soon as it does.
    static bool waitUntil(const std::function<bool()>& predicate) {
        return testsupport::runUntilReal(predicate, std::chrono::seconds(30));
    }
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(CompatAlertControllerTest, PaperOutActionsRunOnceEachWayOut) {
    for (const std::string pressed : {"取消打印", "重新打印"}) {
        // The blocks below capture this log by reference and it dies with the loop round, so the
        // round may not end before the alert is gone.
        std::vector<std::string> log;
        auto alert = CompatAlertController::alertControllerWithTitle("", kPaperOut, CompatAlertController::Alert);
        alert->addAction(CompatAlertAction::actionWithTitle(
            "取消打印", [&](CompatAlertAction& a) { log.push_back("handler " + a.title); }));
        alert->addAction(CompatAlertAction::actionWithTitle(
            "重新打印", [&](CompatAlertAction& a) { log.push_back("handler " + a.title); }));
        // Both dismiss callbacks receive the action that was pressed, or null when no button
        // caused the dismissal.
        alert->addWillDismissBlock([&](CompatAlertAction* a) { log.push_back("will " + (a ? a->title : "none")); });
        alert->addDidDismissBlock([&](CompatAlertAction* a) { log.push_back("did " + (a ? a->title : "none")); });
        // Adding an action links it back to its alert. The link is weak, since the alert already
        // owns its actions and a strong one would form a cycle.
        EXPECT_EQ(alert->actions()[1]->alertController.lock(), alert);
        std::weak_ptr<CompatAlertController> weak = alert;
        alert->showWithSender(nullptr, screen, true);
        alert.reset();  // the alert keeps itself alive while it is up
        // The weak pointer is locked anew on each poll, so the test itself never prolongs the
        // alert's life.
        ASSERT_TRUE(waitUntil([&] { return weak.lock() && weak.lock()->isVisible(); })) << pressed;
        EXPECT_TRUE(CompatAlertController::hasVisibleAlertController());
        EXPECT_TRUE(UIDriver::isTextVisible(kPaperOut));

        ASSERT_TRUE(UIDriver::pressAlertButton(pressed)) << pressed;
        ASSERT_TRUE(waitUntil([&] { return log.size() == 3; })) << pressed;
        // Expiry shows that the alert let go of itself after closing. It also comes before the log
        // is compared, so a callback run twice on the way out would show as a fourth entry.
        ASSERT_TRUE(waitUntil([&] { return weak.expired(); })) << pressed;
        // The order is fixed: the action's handler first, then the will callback, then the did
        // callback.
        EXPECT_EQ(log, (std::vector<std::string>{"handler " + pressed, "will " + pressed, "did " + pressed}));
        EXPECT_FALSE(CompatAlertController::hasVisibleAlertController());
        // A controller presents one thing at a time, so the screen must be free before the next
        // round shows its alert.
        EXPECT_TRUE(waitUntil([&] { return screen->presentedViewController() == nullptr; }));
    }
}

TEST_F(CompatAlertControllerTest, DismissByCodeRunsNoHandlerAndCallbacksOnce) {
    int handlers = 0, will = 0, did = 0, completions = 0;
    auto alert = CompatAlertController::alertWithTitle("提示", "内容");
    alert->addAction(CompatAlertController::actionWithTitle("好", [&](CompatAlertAction&) { ++handlers; }));
    // Only calls with a null action are counted, so a callback that named a button would leave the
    // count at 0 and fail the test.
    alert->addWillDismissBlock([&](CompatAlertAction* a) { will += a == nullptr; });
    alert->addDidDismissBlock([&](CompatAlertAction* a) { did += a == nullptr; });
    alert->showWithSender(nullptr, screen, false);
    ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
    alert->dismissAnimated(true, [&] { ++completions; });
    // Both ends are awaited because the test does not rely on whether the completion or the did
    // callback comes first.
    ASSERT_TRUE(waitUntil([&] { return completions == 1 && did == 1; }));
    EXPECT_EQ(will, 1);
    EXPECT_EQ(handlers, 0);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(CompatAlertController::hasVisibleAlertController());
    // A second run of the block lists finds them empty; the action's handler is still there.
    alert->alertController()->viewWillDisappearBlock();
    alert->alertController()->viewDidDisappearBlock();
    // The sum is still one will and one did, so neither list ran its blocks again.
    EXPECT_EQ(will + did, 2);
    alert->actions()[0]->performAction();
    alert->actions()[0]->performAction();
    // The dismissal by code left the handler unused, so the first call runs it. That uses it up,
    // and the second call does nothing.
    EXPECT_EQ(handlers, 1);
}

TEST_F(CompatAlertControllerTest, AlertWithNoControllerUsesTheTopmostOrShowsNothing) {
    auto presented = std::make_shared<ViewController>();
    // With a controller already on top of the root, the alert has to find this one; presenting
    // from the root would be refused because it is busy.
    screen->presentViewController(presented, false);
    auto alert = CompatAlertController::alertWithTitle("提示", "");
    // A null handler is allowed: the button still closes the alert, with the default title and the
    // Cancel style checked below.
    alert->addCancelActionWithHandler(nullptr);
    alert->showWithSender(nullptr, nullptr, false);
    ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
    EXPECT_EQ(presented->presentedViewController(), alert->presentedObject());
    EXPECT_EQ(alert->actions()[0]->title, "取消");
    EXPECT_EQ(alert->actions()[0]->style, CompatAlertAction::Cancel);
    ASSERT_TRUE(UIDriver::pressAlertButton("取消"));
    ASSERT_TRUE(waitUntil([&] { return !alert->isVisible(); }));

    // The reset leaves no window to present from, so showing the next alert must end quietly,
    // without it becoming visible or being counted.
    Application::shared().reset();
    auto orphan = CompatAlertController::alertWithTitle("提示", "");
    orphan->showWithSender(nullptr, nullptr, false);
    EXPECT_FALSE(orphan->isVisible());
    EXPECT_FALSE(CompatAlertController::hasVisibleAlertController());
    EXPECT_NE(orphan->description().find("title:提示"), std::string::npos);
}

TEST_F(CompatAlertControllerTest, DismissableAlertCarriesTheErrorsReason) {
    Error error{"net", 7, "连接失败", {{"NSLocalizedFailureReason", "超时"}}};
    auto alert = CompatAlertController::presentDismissableAlertWithTitle("错误", error, screen);
    ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
    // The reason follows the description in brackets, and the title stays out of the message.
    EXPECT_EQ(alert->message(), "连接失败 (超时)");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title, "关闭");
    EXPECT_EQ(alert->actions()[0]->style, CompatAlertAction::Cancel);
    ASSERT_TRUE(UIDriver::pressAlertButton("关闭"));
    ASSERT_TRUE(waitUntil([&] { return !alert->isVisible(); }));
    // Without a reason the description stands alone, with no empty brackets. Only the message
    // matters here; whatever is still presented is taken down in TearDown.
    EXPECT_EQ(CompatAlertController::presentDismissableAlertWithTitle("错误", Error{"net", 1, "无网络", {}}, screen)
                  ->message(),
              "无网络");
}

// A controller presents one thing at a time, and one out of any window presents nothing: an
// alert refused either way neither stays alive by itself nor counts as visible.
TEST_F(CompatAlertControllerTest, RefusedPresentationKeepsNothingAndCountsNothing) {
    // This alert stays up through both refusals, which makes the screen the busy one.
    auto first = CompatAlertController::alertWithTitle("", kPaperOut);
    first->addCancelActionWithHandler(nullptr);
    first->showWithSender(nullptr, screen, false);
    ASSERT_TRUE(waitUntil([&] { return first->isVisible(); }));

    const auto offScreen = std::make_shared<ViewController>();
    struct Refusal {
        const char* what;
        std::shared_ptr<ViewController> from;
    };
    for (const Refusal& refusal : {Refusal{"busy screen", screen}, Refusal{"screen in no window", offScreen}}) {
        auto second = CompatAlertController::alertWithTitle("提示", "交易已撤销");
        second->addCancelActionWithHandler(nullptr);
        std::weak_ptr<CompatAlertController> weak = second;
        second->showWithSender(nullptr, refusal.from, false);
        // There is no wait here: a refusal has to be settled by the time the call returns.
        EXPECT_FALSE(second->isVisible()) << refusal.what;
        second.reset();
        // The test held the only reference left, so the alert must die with it. An alert that
        // retained itself before learning of the refusal would live on with nothing to close it.
        EXPECT_TRUE(weak.expired()) << refusal.what << ": the refused alert keeps itself alive";
    }

    first->dismissAnimated(false);
    ASSERT_TRUE(waitUntil([&] { return !first->isVisible(); }));
    // The class-wide check means something only once the first alert is gone, since until then it
    // would be true anyway. A refused alert that had been counted would keep it true now.
    EXPECT_FALSE(CompatAlertController::hasVisibleAlertController()) << "a refused alert still counts as shown";
}
