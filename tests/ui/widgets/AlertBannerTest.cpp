// The banners: heights from title and subtitle, two banners entering one after the other at
// the top of a view, a removed show animation giving the edge back, taps and hides.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/AlertBanner.h"
#include "ui/widgets/BannerSupport.h"

using namespace platform;
using pos::AlertBanner;

namespace {

// Each test gets a fresh application, a visible window and one plain view to show banners in.
// TearDown empties that view again, because banners at one edge wait for each other.
class AlertBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        // Scaled time runs twenty times faster here, so a 0.4 second animation would take about 20
        // ms. TearDown sets the scale back to 1 last, so the closing hides run fast too.
        Clock::setTimeScale(0.05);
        window = std::make_shared<Window>();
        window->setRootViewController(std::make_shared<ViewController>());
        window->makeKeyAndVisible();
        view = std::make_shared<View>(Rect(0, 0, 320, 400));
        view->setBackgroundColor(Color::whiteColor());
        window->rootViewController()->view()->addSubview(view);
    }
    void TearDown() override {
        // Every banner leaves before the next test, so no edge stays taken.
        AlertBanner::hideAllAlertBanners();
        // Hiding takes time, so the view and window must stay alive until the list is empty; only
        // then is the application reset.
        testsupport::runUntilReal([&] { return AlertBanner::alertBannersInView(*view).empty(); },
                                  std::chrono::seconds(30));
        Application::shared().reset();
        Clock::setTimeScale(1);
    }
    // Makes a top banner without showing it. The zero leaves its departure to the test; a test
    // that wants a timed banner sets another value before show().
    std::shared_ptr<AlertBanner> banner(const std::string& title, std::optional<std::string> subtitle = std::nullopt) {
        auto made = AlertBanner::alertBannerForView(view, pos::AlertBannerStyleNotify, pos::AlertBannerPositionTop, title,
                                                    subtitle);
        made->secondsToShow = 0;
        return made;
    }
    // Returns true as soon as the predicate holds, false after 30 real seconds. The limit doesn't
    // shrink with the clock scale.
    static bool waitFor(const std::function<bool()>& predicate) {
        return testsupport::runUntilReal(predicate, std::chrono::seconds(30));
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<View> view;
};

}  // namespace

TEST_F(AlertBannerTest, HeightFollowsTitleAndSubtitle) {
    const double line = TextLayout::sizeOfLine(" ", Font::systemFont(13)).height;
    // A missing title becomes a single space, so the label still takes up one line.
    auto untitled = AlertBanner::alertBannerForView(view, pos::AlertBannerStyleSuccess, pos::AlertBannerPositionTop, std::nullopt);
    EXPECT_EQ(untitled->titleLabel->text(), " ");
    // With a line height of 16 the banner would be 36 high and start at y = -36, just out of sight
    // above the view.
    EXPECT_DOUBLE_EQ(untitled->frame().height(), line + 20);
    EXPECT_DOUBLE_EQ(untitled->frame().origin.y, -(line + 20));
    auto both = banner("交易成功", std::string("金额 12.34 元"));
    const double subtitle = both->subtitleLabel->frame().height();
    EXPECT_GT(subtitle, 0);
    // A subtitle adds its own height plus 5 more: a title of 16 and a subtitle of 14 would give 16
    // + 14 + 25 = 55.
    EXPECT_NEAR(both->frame().height(), both->titleLabel->frame().height() + subtitle + 25, 1e-9);
    EXPECT_EQ(untitled->state, pos::AlertBannerStateHidden);
    // Neither banner was shown, so both are taken out directly rather than through hide().
    untitled->removeFromSuperview();
    both->removeFromSuperview();
    // The factory can return null, as it does for this position in a plain view, so the result
    // needs a check.
    EXPECT_FALSE(AlertBanner::alertBannerForView(view, 0, pos::AlertBannerPositionUnderNavBar, std::string("x")));
}

TEST_F(AlertBannerTest, SecondBannerEntersAfterTheFirstAndPushesItByItsHeight) {
    auto first = banner("第一条");
    auto second = banner("第二条", std::string("副标题"));
    bool secondStartedBeforeFirstWasIn = false;
    first->show();
    second->show();
    ASSERT_TRUE(waitFor([&] {
        // Checked on every poll while waiting: both banners in the showing state at once would
        // mean the second didn't wait its turn.
        if (second->state == pos::AlertBannerStateShowing && first->state == pos::AlertBannerStateShowing)
            secondStartedBeforeFirstWasIn = true;
        // The visible state alone isn't enough, since a running animation could still be moving a
        // banner whose frame is read below.
        return first->state == pos::AlertBannerStateVisible && second->state == pos::AlertBannerStateVisible &&
               first->layer()->animationKeys().empty() && second->layer()->animationKeys().empty();
    }));
    EXPECT_FALSE(secondStartedBeforeFirstWasIn);
    EXPECT_DOUBLE_EQ(second->frame().origin.y, 0);
    // The newest banner takes the edge and the older one sits right below it, so a second banner
    // 55 high puts the first at y = 55.
    EXPECT_DOUBLE_EQ(first->frame().origin.y, second->frame().height());
    // Only the banner farther from the edge casts a shadow here.
    EXPECT_TRUE(first->showShadow());
    EXPECT_FALSE(second->showShadow());
    // The list runs from oldest to newest, the reverse of the order on screen.
    EXPECT_EQ(AlertBanner::alertBannersInView(*view), (std::vector<std::shared_ptr<AlertBanner>>{first, second}));
    EXPECT_TRUE(UIDriver::renderToPNG("alert_banners_two.png"));

    // The newer one leaves: the older moves back to the edge.
    second->hide();
    ASSERT_TRUE(waitFor([&] { return !second->superview() && first->state == pos::AlertBannerStateVisible; }));
    // The move back is animated as well, so the frame is read only once no animation is left.
    ASSERT_TRUE(waitFor([&] { return first->layer()->animationKeys().empty(); }));
    EXPECT_DOUBLE_EQ(first->frame().origin.y, 0);
}

TEST_F(AlertBannerTest, RemovedShowAnimationGivesTheEdgeBack) {
    auto first = banner("一");
    auto second = banner("二");
    first->show();
    // The animation must be on the layer before it can be removed.
    ASSERT_TRUE(waitFor([&] { return first->layer()->animationForKey(AlertBanner::kShowKey) != nullptr; }));
    first->layer()->removeAnimationForKey(AlertBanner::kShowKey);
    second->show();
    // If the removal left the edge taken, the second banner would never enter and this wait would
    // time out.
    ASSERT_TRUE(waitFor([&] { return second->state == pos::AlertBannerStateVisible; }));
    // A show that is cut short still ends as visible, not hidden.
    EXPECT_EQ(first->state, pos::AlertBannerStateVisible);
}

TEST_F(AlertBannerTest, RemovedHideAnimationStillLetsTheBannerGo) {
    auto first = banner("一");
    first->show();
    ASSERT_TRUE(waitFor([&] { return first->state == pos::AlertBannerStateVisible; }));
    first->hide();
    ASSERT_TRUE(waitFor([&] { return first->layer()->animationForKey(AlertBanner::kHideKey) != nullptr; }));
    first->layer()->removeAnimationForKey(AlertBanner::kHideKey);
    // Leaving the superview must follow even though the hide animation never ran to its end.
    ASSERT_TRUE(waitFor([&] { return !first->superview(); }));
    auto next = banner("二");
    next->show();
    // The next banner can only enter if the interrupted hide released the edge.
    ASSERT_TRUE(waitFor([&] { return next->state == pos::AlertBannerStateVisible; }));
}

TEST_F(AlertBannerTest, TapsRunTheBlockOnlyAtRestAndHidesQueueOnce) {
    int taps = 0;
    auto tapped = AlertBanner::alertBannerForView(view, pos::AlertBannerStyleWarning, pos::AlertBannerPositionTop,
                                                  std::string("点我"), std::nullopt, [&](AlertBanner&) { ++taps; });
    EXPECT_FALSE(tapped->allowTapToDismiss());
    tapped->setAllowTapToDismiss(true);  // refused while a block is set
    EXPECT_FALSE(tapped->allowTapToDismiss());
    tapped->secondsToShow = 0;
    tapped->show();
    ASSERT_TRUE(waitFor([&] { return tapped->state == pos::AlertBannerStateVisible; }));
    // A tap during the entry wouldn't count, so the banner must be at rest first.
    ASSERT_TRUE(waitFor([&] { return tapped->layer()->animationKeys().empty(); }));
    ASSERT_TRUE(UIDriver::tap(tapped));
    EXPECT_EQ(taps, 1);
    // With a block set, the tap runs it and leaves the banner up.
    EXPECT_EQ(tapped->state, pos::AlertBannerStateVisible);
    tapped->hide();
    tapped->hide();
    // The second hide() must not disturb the one already scheduled.
    EXPECT_TRUE(tapped->isScheduledToHide);
    ASSERT_TRUE(waitFor([&] { return !tapped->superview(); }));

    // A timed banner goes by itself; an explicit hide before the time replaces the timed one.
    auto timed = banner("定时");
    timed->secondsToShow = 1;
    timed->show();
    // No hide() is called here; the one second set above makes the banner leave.
    ASSERT_TRUE(waitFor([&] { return !timed->superview(); }));
}

TEST(BannerSupportTest, DarkerColourAndBarHeight) {
    auto darker = pos::BannerSupport::darkerColor(Color::rgb255(48, 110, 173));
    ASSERT_TRUE(darker);
    // Each checked channel is scaled by 0.75: blue 173 / 255 is about 0.678 and becomes about
    // 0.509, while alpha stays 1.
    EXPECT_NEAR(darker->blue, 173 / 255.0 * 0.75, 1e-9);
    EXPECT_EQ(darker->alpha, 1);
    const bool newer = pos::BannerSupport::iOSVersion() >= 7.0f;
    EXPECT_EQ(pos::BannerSupport::navigationBarHeight(), 44);
    Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    // Landscape gives the lower bar of 32 only from version 7 on; before that it stays 44.
    EXPECT_EQ(pos::BannerSupport::navigationBarHeight(), newer ? 32 : 44);
    // This test has no fixture to reset the shared application, so it restores the orientation
    // itself.
    Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
}
