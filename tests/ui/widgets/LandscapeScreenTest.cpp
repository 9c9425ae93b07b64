// The landscape-only screen base: it builds its view once, turns the interface to
// landscape-right every time it appears (also when a screen above it is popped) and tells
// the device's orientation observers each time.
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "ui/widgets/LandscapeScreen.h"

using namespace platform;

namespace {

// Pushes a screen built on the landscape base through a navigation controller and checks what its
// appearance does to the interface. CountingScreen counts how often the base asks for its view,
// and the fixture counts orientation notifications. A test first sets portrait, then makes the
// screen appear, so that a landscape state can only come from that appearance.
class CountingScreen : public pos::LandscapeScreen {
public:
    int builds = 0;

private:
    void initView() override { ++builds; }
};

class LandscapeScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        // The observer captures this, so its token is kept and given back in TearDown before the
        // fixture goes away.
        token = NotificationCenter::defaultCenter().addObserver(
            Device::orientationDidChangeNotification, nullptr, [this](const Notification&) { ++orientationChanges; });
        navigation = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window = std::make_shared<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(token);
        Application::shared().reset();
        // The device is shared by the whole process, so its orientation is put back for the tests
        // that follow.
        Device::current().setOrientation(DeviceOrientation::Portrait);
    }
    // What a portrait screen leaves behind.
    static void turnToPortrait() {
        // Both states have to be reset, because isTurned() looks at both.
        Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait, false);
        Device::current().setOrientation(DeviceOrientation::Portrait);
    }
    static bool isTurned() {
        // The two names are opposite on purpose: a device turned to its left shows an interface
        // turned to the right.
        return Application::shared().statusBarOrientation() == InterfaceOrientation::LandscapeRight &&
               Device::current().orientation() == DeviceOrientation::LandscapeLeft;
    }

    NotificationCenter::Token token{};
    int orientationChanges = 0;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(LandscapeScreenTest, TurnsToLandscapeEachTimeItAppearsAndBuildsOnce) {
    auto screen = std::make_shared<CountingScreen>();
    turnToPortrait();
    navigation->pushViewController(screen, false);
    EXPECT_TRUE(isTurned());
    EXPECT_EQ(screen->builds, 1);
    const int afterFirst = orientationChanges;
    // A lower bound, since setting portrait beforehand may have been counted as well.
    EXPECT_GE(afterFirst, 1);

    navigation->pushViewController(std::make_shared<ViewController>(), false);
    // Done while another screen is on top, so the pop below has something to turn back.
    turnToPortrait();
    navigation->popViewController(false);
    EXPECT_TRUE(isTurned()) << "back on top, the screen turns the interface again";
    EXPECT_GT(orientationChanges, afterFirst);
    // Coming back must reuse the view: the turn repeats, the build does not.
    EXPECT_EQ(screen->builds, 1);
    EXPECT_EQ(screen->supportedInterfaceOrientations(), MaskLandscapeRight);
}
