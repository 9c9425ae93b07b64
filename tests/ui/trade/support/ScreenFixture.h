#pragma once
// A headless window holding a navigation stack, the shortened clock and logical waits, for
// the trade screens' tests, on a terminal that counts as signed in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/GlobleData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "trade/engine/ReaderHold.h"

namespace test {

// The application's delegate as far as the overlay prompts need it: the main window.
class WindowDelegate : public platform::ApplicationDelegate {
public:
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::Window> mainWindow() const override { return window; }
};

class ScreenFixture : public ::testing::Test {
protected:
    static constexpr double kTimeScale = 0.05;
    // Logical seconds: 30 real seconds at the shortened scale.
    static constexpr double kWait = 30 / kTimeScale;

    void SetUp() override {
        platform::Clock::setTimeScale(kTimeScale);
        platform::Timeout::setRealTime(true);  // the peers' answers are not shortened
        platform::Application::shared().reset();
        previousVersion = platform::DeviceSettings::setSystemVersion("8.1");
        platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 568));
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        // The screens' own trades stand in for the host's: the terminal counts as signed in.
        pos::GlobleData::sharedInstance()->setSignedIn(true);
    }
    void TearDown() override {
        platform::Application::shared().reset();
        platform::DeviceSettings::setSystemVersion(previousVersion);
        platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 568));
        platform::Timeout::setRealTime(false);
        platform::Clock::setTimeScale(1);
    }

    // Shows the screen as the root of a navigation stack in a new key window.
    void show(const std::shared_ptr<platform::ViewController>& root) {
        navigation = std::make_shared<platform::NavigationController>(root);
        window = std::make_shared<platform::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        delegate->window = window;
        platform::Application::shared().setDelegate(delegate);
        settle();
    }
    // Lets posted work and finished transitions run.
    void settle() {
        for (int i = 0; i < 5; ++i) platform::RunLoop::main()->runOnce(platform::seconds(0));
    }
    static bool waitFor(const std::function<bool()>& predicate) {
        return platform::RunLoop::main()->runUntil(predicate, platform::seconds(kWait));
    }
    std::shared_ptr<platform::ViewController> top() const { return navigation->topViewController(); }
    bool tapTitle(const std::string& title) { return platform::UIDriver::pressAlertButton(title); }
    void render(const std::string& name) { EXPECT_TRUE(platform::UIDriver::renderToPNG(name, window)); }

    std::string previousVersion;
    std::shared_ptr<WindowDelegate> delegate = std::make_shared<WindowDelegate>();
    std::shared_ptr<platform::NavigationController> navigation;
    std::shared_ptr<platform::Window> window;
};

}  // namespace test
