// A full-screen window turns to landscape while the controller on top allows only landscape:
// it lays out, hit-tests and renders the turned size, and turns back afterwards.
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

class LandscapeOnly : public ViewController {
public:
    // The mask holds landscape alone, with no portrait bit, so a full-screen window showing this
    // controller has to turn.
    unsigned supportedInterfaceOrientations() override { return MaskLandscapeRight; }
};

class LandscapeWindow : public ::testing::Test {
protected:
    void SetUp() override { Application::shared().reset(); }
    // The screen is shared by all tests and one of them shrinks it to 320 x 480. Restoring 320 x
    // 568 here keeps the sizes expected by the next test valid.
    void TearDown() override {
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        Application::shared().reset();
    }
};

}  // namespace

TEST_F(LandscapeWindow, LandscapeOnlyScreenIsLaidOutHitAndRenderedTurned) {
    auto screen = std::make_shared<LandscapeOnly>();
    auto window = std::make_shared<Window>();
    // The landscape-only controller sits inside a navigation controller, so the window must turn
    // for the controller on top of the stack, not just for its direct root.
    window->setRootViewController(std::make_shared<NavigationController>(screen));
    window->makeKeyAndVisible();
    auto button = std::make_shared<Button>(Rect(480, 270, 80, 40));  // outside a portrait screen's width
    button->setTitle("确认签名");
    int taps = 0;
    button->addTarget(this, [&](Control&) { ++taps; }, TouchUpInside);
    screen->view()->addSubview(button);

    auto image = window->renderImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 568);
    EXPECT_EQ(image->pixelHeight(), 320);
    EXPECT_EQ(screen->view()->bounds().size, (Size{568, 320}));  // the bars overlay it
    // The button spans x 480 to 560 and y 270 to 310, which lies inside 568 x 320 only, so the tap
    // lands only if hit-testing uses the turned size.
    EXPECT_TRUE(UIDriver::tap(button));
    EXPECT_EQ(taps, 1);
}

TEST_F(LandscapeWindow, ScreensThatAllowPortraitKeepThePortraitWindow) {
    auto window = std::make_shared<Window>();
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    EXPECT_EQ(window->renderImage()->pixelWidth(), 320);

    // The same visible window gets a new root each time, so it must turn and turn back without
    // being made again.
    window->setRootViewController(std::make_shared<LandscapeOnly>());
    EXPECT_EQ(window->renderImage()->pixelWidth(), 568);
    window->setRootViewController(std::make_shared<ViewController>());
    EXPECT_EQ(window->renderImage()->pixelHeight(), 568);

    // With a shorter screen the turned width must be 480, which shows that it follows the screen's
    // height rather than a fixed 568.
    Screen::main().setBounds(Rect(0, 0, 320, 480));
    auto small = std::make_shared<Window>();
    small->setRootViewController(std::make_shared<LandscapeOnly>());
    small->makeKeyAndVisible();
    EXPECT_EQ(small->renderImage()->pixelWidth(), 480);

    auto partial = std::make_shared<Window>(Rect(0, 0, 100, 50));  // not full-screen: left alone
    partial->setRootViewController(std::make_shared<LandscapeOnly>());
    EXPECT_EQ(partial->renderImage()->pixelWidth(), 100);
}
