// An overlay coming onto the screen takes no touch and no key until its entrance has ended:
// neither its own button nor the screen's button under it answers a tap made before that, nor
// does the screen's desktop key; once the entrance is over its button takes a tap, and a later
// entrance of the same overlay is not cut short by the end of an earlier one.
#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

constexpr double kEntrance = 0.3;

class AppearingOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.05);
        screen = std::make_shared<ViewController>();
        beneath = std::make_shared<Button>(Rect(0, 0, 320, 480));
        beneath->keyEquivalent = "7";
        beneath->addTarget(
            this, [this](Control&) { ++beneathTaps; }, TouchUpInside);
        screen->view()->addSubview(beneath);
        window = std::make_shared<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        overlay = std::make_shared<View>(window->bounds());
        button = std::make_shared<Button>(Rect(100, 200, 120, 44));
        button->addTarget(
            this, [this](Control&) { ++overlayTaps; }, TouchUpInside);
        overlay->addSubview(button);
    }
    void TearDown() override {
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    void tapAt(Point p) {
        window->touchDown(p);
        window->touchUp(p);
    }
    static bool entranceOver(const View& view) {
        return RunLoop::main()->runUntil([&] { return !view.isAppearing(); }, seconds(10));
    }

    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> beneath;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> overlay;
    std::shared_ptr<Button> button;
    int beneathTaps = 0;
    int overlayTaps = 0;
};

}  // namespace

TEST_F(AppearingOverlayTest, TakesNoTouchOrKeyUntilItsEntranceHasEnded) {
    window->addSubview(overlay);
    overlay->appearFor(kEntrance);
    tapAt(button->center());
    tapAt({10, 10});
    EXPECT_FALSE(DesktopWindow::tapKeyEquivalent("7"));
    EXPECT_EQ(overlayTaps, 0) << "the overlay's button took a tap while the overlay came in";
    EXPECT_EQ(beneathTaps, 0) << "a tap or key reached the screen under the coming overlay";

    ASSERT_TRUE(entranceOver(*overlay));
    tapAt(button->center());
    EXPECT_EQ(overlayTaps, 1) << "the overlay's button took no tap once the overlay was in";
}

TEST_F(AppearingOverlayTest, ALaterEntranceIsNotCutShortByTheEndOfAnEarlierOne) {
    window->addSubview(overlay);
    overlay->appearFor(kEntrance);
    overlay->setAppearing(false);
    overlay->appearFor(kEntrance * 3);
    // The first entrance's end falls due first; the overlay still comes in after it.
    ASSERT_TRUE(RunLoop::main()->runUntil([] { return AnimationScheduler::main().pendingCount() == 1; }, seconds(10)));
    EXPECT_TRUE(overlay->isAppearing());
    tapAt(button->center());
    EXPECT_EQ(overlayTaps, 0);
}

TEST_F(AppearingOverlayTest, TheDriversTapWaitsForTheEntrance) {
    window->addSubview(overlay);
    overlay->appearFor(kEntrance);
    ASSERT_TRUE(UIDriver::tap(button));
    EXPECT_EQ(overlayTaps, 1) << "the driver tapped before the overlay could be seen";
}
