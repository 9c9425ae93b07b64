// A double click on "注销" in the log-out question while log-out is refused (a trade or the main
// screen's sign-in runs, or a partner's call waits), put into the desktop window's event queue
// under a virtual display (skipped when none starts): the refusal stays up until its "好" is
// clicked, and once it is gone a click reaches the screen under it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/XRMenuViewController.h"
#include "core/CallInParameter.h"
#include "core/GlobleData.h"
#include "core/MemberShipQuota.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/DesktopClicks.h"
#include "tests/support/DesktopWindowSession.h"
#include "trade/engine/ReaderHold.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/SideMenuViewController.h"

using namespace platform;
using pos::GlobleData;
using pos::XRMenuViewController;

namespace {

using testsupport::click;
using testsupport::pointOfText;

// After a double click the question's fade runs this many times slower than in the app.
constexpr double kLogOutFadeStretch = 4;
constexpr auto kLogOutBound = std::chrono::seconds(10);
// While the test holds a fade or a slide open between the two clicks of a double click, the
// clock runs this many times slower than real time: it lasts hours, however slowly a loaded
// machine takes the clicks. Nothing else is timed.
constexpr double kHeldOpen = 20000;

enum class LogOutRefusedBecause { TradeRuns, PartnerCallWaits };

struct RefusedCase {
    LogOutRefusedBecause why;
    const char* name;
};

// The side menu over the summary, in a navigation stack of a window on the desktop.
class LogOutWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = testsupport::whyNoDesktopWindow()) GTEST_SKIP() << *why;
        Application::shared().reset();
        Clock::setTimeScale(0.05);
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        desktop = DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        auto global = GlobleData::sharedInstance();
        global->setHasLogin(true);
        global->setMemeberShipQuota(pos::MemberShipQuota(std::string("0000000001_10")));

        // The summary under the menu: its whole face answers a click.
        auto summary = std::make_shared<ViewController>();
        beneath = std::make_shared<Button>(Screen::main().bounds());
        beneath->addTarget(
            this, [this](Control&) { ++clicksBeneath; }, TouchUpInside);
        summary->view()->addSubview(beneath);
        menu = std::make_shared<XRMenuViewController>();
        container = pos::SideMenuViewController::initWithMenuViewController(menu, summary);
        navigation = std::make_shared<NavigationController>(container);
        navigation->setNavigationBarHidden(true, false);
        window = std::make_shared<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }

    void TearDown() override {
        if (!desktop) return;
        Clock::setTimeScale(0.05);
        navigation->finishTransition();
        auto& stack = pos::ModalAlertViewStack::sharedInstance();
        while (!stack.alertViews().empty()) stack.pop(stack.alertViews().back().get());
        auto global = GlobleData::sharedInstance();
        EXPECT_FALSE(pos::ReaderHold::isHeld()) << "the test left the reader held";
        global->setCallinParameter(std::nullopt);
        desktop.reset();
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    bool waitFor(const std::function<bool()>& predicate) {
        return testsupport::waitTakingEvents(*desktop, predicate, kLogOutBound);
    }

    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<XRMenuViewController> menu;
    std::shared_ptr<pos::SideMenuViewController> container;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
    std::shared_ptr<Button> beneath;
    int clicksBeneath = 0;
};

class LogOutDoubleClickWindowTest : public LogOutWindowFixture, public ::testing::WithParamInterface<RefusedCase> {
protected:
    void SetUp() override {
        LogOutWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto global = GlobleData::sharedInstance();
        if (GetParam().why == LogOutRefusedBecause::TradeRuns) {
            tradeHold = pos::ReaderHold::take();
            ASSERT_TRUE(tradeHold);
        } else {
            pos::CallInParameter call;
            call.appid = "1001";
            call.tradetype = "901";
            global->setCallinParameter(call);
        }
    }
    void TearDown() override {
        tradeHold.reset();
        LogOutWindowFixture::TearDown();
    }

    std::optional<pos::ReaderHold> tradeHold;
};

class LogOutSlideWindowTest : public LogOutWindowFixture {};

}  // namespace

// A double click on "注销" whose second click comes once the question has faded (300 ms in the
// app): the log-in screen slides in over the summary and owns that click, so its "登录" is not
// pressed with empty fields; once it is in, it takes a click.
TEST_F(LogOutSlideWindowTest, TheSecondClickDoesNotPressLogInOnTheScreenThatSlidesIn) {
    menu->tableView()->selectRow(IndexPath{0, 0}, false);
    menu->didSelectRow(*menu->tableView(), IndexPath{0, 0});
    ASSERT_TRUE(waitFor([] { return pointOfText(XRMenuViewController::kLogOutButton).has_value(); }));
    const Point logOut = *pointOfText(XRMenuViewController::kLogOutButton);

    // Five times slower than in the app while the question fades (1 s); once it has gone the
    // test holds the slide open until the second click has been taken.
    Clock::setTimeScale(5);
    click(*desktop, logOut);
    ASSERT_TRUE(waitFor([] { return pos::ModalAlertViewStack::sharedInstance().alertViews().empty(); }));
    Clock::setTimeScale(kHeldOpen);
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    ASSERT_EQ(navigation->topViewController()->className(), "LoginView") << "注销 did not bring the log-in screen";
    ASSERT_TRUE(navigation->view()->isAppearing()) << "the log-in screen did not slide in";
    click(*desktop, logOut);
    Clock::setTimeScale(5);
    EXPECT_TRUE(pos::ModalAlertViewStack::sharedInstance().alertViews().empty())
        << "the second click pressed 登录 on the log-in screen sliding in";

    ASSERT_TRUE(waitFor([&] { return !navigation->view()->isAppearing(); }));
    Clock::setTimeScale(0.05);
    ASSERT_TRUE(waitFor([] { return pointOfText("登录").has_value(); }));
    click(*desktop, *pointOfText("登录"));
    EXPECT_TRUE(waitFor([] { return !pos::ModalAlertViewStack::sharedInstance().alertViews().empty(); }))
        << "a click on 登录 once the screen was in did nothing";
}

TEST_P(LogOutDoubleClickWindowTest, TheRefusalStaysUntilReadAndTheScreenTakesClicksAfter) {
    menu->tableView()->selectRow(IndexPath{0, 0}, false);
    menu->didSelectRow(*menu->tableView(), IndexPath{0, 0});
    ASSERT_TRUE(waitFor([] { return pointOfText(XRMenuViewController::kLogOutButton).has_value(); }));
    const Point logOut = *pointOfText(XRMenuViewController::kLogOutButton);

    Clock::setTimeScale(kHeldOpen);
    click(*desktop, logOut);
    ASSERT_TRUE(UIDriver::isTextVisible(XRMenuViewController::kLogOutRefused)) << "注销 was not refused";
    const auto refusal = pos::ModalAlertViewStack::sharedInstance().alertViews().back();
    ASSERT_EQ(pos::ModalAlertViewStack::sharedInstance().alertViews().size(), 2u)
        << "the question had gone before the second click";
    click(*desktop, logOut);
    Clock::setTimeScale(kLogOutFadeStretch);

    ASSERT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*refusal->cancelButton()).has_value(); }))
        << "the refusal did not stay up, ready for a click, after the double click";
    click(*desktop, *DesktopWindow::touchPointOf(*refusal->cancelButton()));
    EXPECT_TRUE(waitFor([] { return pos::ModalAlertViewStack::sharedInstance().alertViews().empty(); }));
    ASSERT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*beneath).has_value(); }))
        << "a window stayed over the screen after the refusal had gone";
    click(*desktop, logOut);
    EXPECT_EQ(clicksBeneath, 1) << "a click after the refusal had gone did not reach the screen";
}

INSTANTIATE_TEST_SUITE_P(EveryRefusal, LogOutDoubleClickWindowTest,
                         ::testing::Values(RefusedCase{LogOutRefusedBecause::TradeRuns, "TradeOrSignInRuns"},
                                           RefusedCase{LogOutRefusedBecause::PartnerCallWaits, "PartnerCallWaits"}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });
