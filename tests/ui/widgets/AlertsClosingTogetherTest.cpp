// A question whose button opens a refusal while the question still fades out (the log-out
// question while a trade runs), driven through the desktop window's event queue under a virtual
// display (skipped when none starts). However the two close (a double click on the question's
// button, the refusal's own button once it is in, the refusal closed by its owner while the
// question still fades), the refusal comes and goes on its own, and once both are gone the
// window they shared is gone too: a click reaches the screen under them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/DesktopClicks.h"
#include "tests/support/RealTimeWait.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/ui/widgets/support/OverlayTeardown.h"
#include "tests/ui/widgets/support/WindowHostDelegate.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"

using namespace platform;

namespace {

using testsupport::click;
using testsupport::pointOfText;

// The fades run this many times slower than in the app, so that what happens "while the
// question fades" surely does on a loaded machine. Nothing else is timed.
constexpr double kTogetherFadeStretch = 4;
constexpr auto kTogetherBound = std::chrono::seconds(10);
constexpr const char* kRefusal = "交易进行中，请稍后再注销";

enum class RefusalCloses { SecondClickOfADoubleClick, ByItsButtonOnceIn, ByItsOwnerWhileTheQuestionFades };

struct ClosingCase {
    RefusalCloses how;
    const char* name;
};

class AlertsClosingTogetherTest : public ::testing::TestWithParam<ClosingCase> {
protected:
    void SetUp() override {
        if (!test::useSharedVirtualDisplay()) GTEST_SKIP() << "Xvfb could not start";
        if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
        Application::shared().reset();
        Clock::setTimeScale(0.05);
        desktop = DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
        delegate = std::make_shared<widgettest::WindowHostDelegate>();
        Application::shared().setDelegate(delegate);
        screen = std::make_shared<ViewController>();
        control = std::make_shared<Button>(screen->view()->bounds());
        control->addTarget(
            this, [this](Control&) { ++clicksBeneath; }, TouchUpInside);
        screen->view()->addSubview(control);
        delegate->window->setRootViewController(screen);
        delegate->window->makeKeyAndVisible();
    }

    void TearDown() override {
        Clock::setTimeScale(0.05);
        if (screen) {
            widgettest::takeEveryOverlayOff(*screen, kTogetherBound);
            Application::shared().setDelegate(nullptr);
        }
        desktop.reset();
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    static bool waitFor(const std::function<bool()>& predicate) { return testsupport::runUntilReal(predicate, kTogetherBound); }

    // The question; "注销" opens the refusal from the question's own button.
    void ask() {
        auto refusal = refusal_;
        auto refusals = refusalsClosed;
        pos::ModalAlertView::showAlertWithTitle(
            "注销登录", "确定要注销吗?", std::string("注销"), std::string("取消"), [refusal, refusals](bool, long index) {
                if (index != 0) return;
                *refusal = pos::ModalAlertView::showAlertWithTitle(kRefusal, "", [refusals](bool, long) { ++*refusals; });
            });
    }

    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<widgettest::WindowHostDelegate> delegate;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> control;
    int clicksBeneath = 0;
    std::shared_ptr<std::shared_ptr<pos::ModalAlertView>> refusal_ = std::make_shared<std::shared_ptr<pos::ModalAlertView>>();
    std::shared_ptr<int> refusalsClosed = std::make_shared<int>(0);
};

}  // namespace

TEST_P(AlertsClosingTogetherTest, TheRefusalComesAndGoesOnItsOwnAndTheScreenTakesClicksAfter) {
    const RefusalCloses how = GetParam().how;
    ask();
    ASSERT_TRUE(waitFor([] { return pointOfText("注销").has_value(); }));
    const Point logOut = *pointOfText("注销");

    Clock::setTimeScale(kTogetherFadeStretch);
    const auto first = std::chrono::steady_clock::now();
    click(*desktop, logOut);
    ASSERT_TRUE(*refusal_) << "注销 did not open the refusal";
    ASSERT_GT(AnimationScheduler::main().pendingCount(), 0u) << "the question had gone before anything else";
    switch (how) {
        case RefusalCloses::SecondClickOfADoubleClick:
            ASSERT_TRUE(waitFor([&] { return std::chrono::steady_clock::now() >= first + std::chrono::milliseconds(100); }));
            click(*desktop, logOut);
            break;
        case RefusalCloses::ByItsOwnerWhileTheQuestionFades:
            (*refusal_)->dismissAlertView();
            break;
        case RefusalCloses::ByItsButtonOnceIn: break;
    }
    // The question is gone once the refusal is the only alert left.
    ASSERT_TRUE(waitFor([] { return pos::ModalAlertViewStack::sharedInstance().alertViews().size() <= 1; }));
    if (how != RefusalCloses::ByItsOwnerWhileTheQuestionFades) {
        EXPECT_EQ(*refusalsClosed, 0) << "the refusal closed before it could be read";
        ASSERT_TRUE(waitFor([] { return pointOfText("好").has_value(); }))
            << "the refusal did not stay up, ready for a click, once the question was gone";
        click(*desktop, *pointOfText("好"));
    }
    EXPECT_TRUE(waitFor([&] { return *refusalsClosed == 1; }));
    EXPECT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*control).has_value(); }))
        << "a window stayed over the screen after both alerts had gone";
    EXPECT_TRUE(waitFor([] { return Application::shared().keyWindow() != nullptr && !Application::shared().keyWindow()->isHidden(); }));
    click(*desktop, logOut);
    EXPECT_EQ(clicksBeneath, 1) << "a click after both alerts had gone did not reach the screen";
    EXPECT_EQ(Application::shared().keyWindow(), delegate->window) << "the screen did not get the key back";
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayTheRefusalCloses, AlertsClosingTogetherTest,
    ::testing::Values(ClosingCase{RefusalCloses::SecondClickOfADoubleClick, "DoubleClickOnLogOut"},
                      ClosingCase{RefusalCloses::ByItsButtonOnceIn, "RefusalClosedByItsButton"},
                      ClosingCase{RefusalCloses::ByItsOwnerWhileTheQuestionFades, "RefusalClosedWhileTheQuestionFades"}),
    [](const ::testing::TestParamInfo<ClosingCase>& info) { return std::string(info.param.name); });
