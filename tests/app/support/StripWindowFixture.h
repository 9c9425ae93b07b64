#pragma once
// A test of the app in its desktop window under a virtual display (skipped when none starts),
// with the embedded peers and the control strip beside the screen, driven as a person drives
// it: clicks, drags and keys put into the window's event queue, and pictures of the window.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/MainView.h"
#include "apps/pos/ControlStrip.h"
#include "apps/pos/EmbeddedPeers.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/ViewController.h"

namespace platform {
class View;
}

namespace pos::test {

class StripWindowFixture : public ::testing::Test {
protected:
    static constexpr double kWait = 60;

    explicit StripWindowFixture(double windowScale = 1) : windowScale_(windowScale) {}
    void SetUp() override;
    void TearDown() override;

    // Runs the main loop, taking the window's input, until the predicate holds.
    bool waitFor(const std::function<bool()>& predicate);
    // The screen in front of the main navigation.
    std::shared_ptr<platform::ViewController> top();
    template <typename Screen>
    std::shared_ptr<Screen> shown() {
        auto screen = std::dynamic_pointer_cast<Screen>(top());
        return screen && screen->appearance() == platform::ViewController::Appearance::Appeared ? screen : nullptr;
    }

    // Input at window points, taken by the window at once.
    void click(platform::Point p);
    void drag(platform::Point from, platform::Point to);
    void type(const std::string& text);
    void press(platform::DesktopWindow::Key key);
    // Where the view's centre stands in the window now.
    platform::Point centreOf(platform::View& view);
    bool clickText(const std::string& text);
    // The strip's button that shows this title now; its action has run once this returns.
    void clickStrip(const std::string& title);
    bool stripShows(const std::string& line);
    // From the log-in screen with its fields filled: "登录", the reader from the chooser, the
    // sign-in approved and its result taken away; `main` is then the main screen.
    void signInThroughTheChooser(std::shared_ptr<MainView>& main);
    // The window's pixels, written into the test's output folder.
    void shot(const std::string& name);

    EmbeddedPeers peers;
    AppSettings settings;
    std::shared_ptr<AppDelegate> delegate;
    std::unique_ptr<ControlStrip> strip;
    std::unique_ptr<platform::DesktopWindow> desktop;

private:
    double windowScale_;
};

}  // namespace pos::test
