// Double clicks on the scan screen's help, put into the desktop window's event queue as a mouse
// puts them, under a virtual display (skipped when none starts). On the info button: the help
// page fades in over the screen with its Done where the info button was, and the second click
// lands on the page while it still fades in and goes nowhere; the page stays up until a click
// on Done once it is in. On Done: the page fades out over the info button, and the second click
// lands on the fading page, never on the info button under it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "barcode/ScanViewController.h"
#include "platform/camera/CaptureEnvironment.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "support/BarcodePictures.h"
#include "tests/support/RealTimeWait.h"
#include "tests/support/VirtualDisplay.h"

using namespace platform;
using pos::ScanViewController;

namespace {

// While the test holds a fade open, the clock runs this many times slower than real time: the
// page's 0.2 s fade lasts over an hour, however slowly a loaded machine takes the clicks.
// Nothing else is timed.
constexpr double kFadeHeld = 20000;
constexpr auto kHelpBound = std::chrono::seconds(10);

class ScanHelpDoubleClickTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::useSharedVirtualDisplay()) GTEST_SKIP() << "Xvfb could not start";
        if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
        Application::shared().reset();
        CaptureEnvironment::shared().reset();
        CaptureEnvironment::shared().defaultVideoDevice()->setFeed({barcode_test::plainPicture(640, 480, 200)});
        desktop = DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
        ScanViewController::registerScene();
        scan = std::dynamic_pointer_cast<ScanViewController>(
            Storyboard::named(ScanViewController::kStoryboard)->instantiateViewController(ScanViewController::kScene));
        ASSERT_TRUE(scan);
        window = std::make_shared<Window>();
        window->setRootViewController(scan);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        Clock::setTimeScale(1);
        desktop.reset();
        window.reset();
        scan.reset();
        CaptureEnvironment::shared().reset();
        Application::shared().reset();
    }

    static bool waitFor(const std::function<bool()>& predicate) { return testsupport::runUntilReal(predicate, kHelpBound); }

    void click(Point p) {
        desktop->queueMouse(DesktopWindow::MouseAction::Press, p);
        desktop->queueMouse(DesktopWindow::MouseAction::Release, p);
        desktop->pumpEvents();
    }

    std::shared_ptr<View> infoButton() const {
        return UIDriver::find(
            [](View& v) {
                auto* button = dynamic_cast<Button*>(&v);
                return button && button->buttonType() == ButtonType::InfoLight;
            },
            scan->controls().get());
    }

    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<ScanViewController> scan;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(ScanHelpDoubleClickTest, TheSecondClickOnTheInfoButtonDoesNotCloseTheHelpItOpened) {
    auto info = infoButton();
    ASSERT_TRUE(info);
    std::optional<Point> where;
    ASSERT_TRUE(waitFor([&] { return (where = DesktopWindow::touchPointOf(*info)).has_value(); }));

    Clock::setTimeScale(kFadeHeld);
    click(*where);
    auto help = scan->helpController();
    ASSERT_TRUE(help) << "the info button did not open the help page";
    ASSERT_TRUE(help->view()->isAppearing()) << "the page did not fade in";
    click(*where);
    Clock::setTimeScale(1);
    ASSERT_TRUE(waitFor([&] { return !help->view()->isAppearing(); }));
    EXPECT_EQ(scan->helpController(), help) << "the second click closed the help page";
    EXPECT_FALSE(help->view()->isLeaving()) << "the second click closed the help page";

    // Done, once the page is in, closes it.
    window->layoutIfNeeded();
    std::optional<Point> done;
    for (const auto& view : UIDriver::findAllByText("完成", help->view().get()))
        if ((done = DesktopWindow::touchPointOf(*view))) break;
    ASSERT_TRUE(done) << "the page's Done cannot be clicked";
    click(*done);
    EXPECT_TRUE(waitFor([&] { return !scan->helpController(); })) << "Done did not close the page";
}

TEST_F(ScanHelpDoubleClickTest, TheSecondClickOnDoneDoesNotReachTheInfoButtonUnderTheFadingPage) {
    auto info = infoButton();
    ASSERT_TRUE(info);
    int infoClicks = 0;
    std::static_pointer_cast<Button>(info)->addTarget(this, [&](Control&) { ++infoClicks; }, TouchUpInside);
    std::optional<Point> where;
    ASSERT_TRUE(waitFor([&] { return (where = DesktopWindow::touchPointOf(*info)).has_value(); }));
    click(*where);
    auto help = scan->helpController();
    ASSERT_TRUE(help) << "the info button did not open the help page";
    ASSERT_TRUE(waitFor([&] { return !help->view()->isAppearing(); }));
    window->layoutIfNeeded();
    std::optional<Point> done;
    for (const auto& view : UIDriver::findAllByText("完成", help->view().get()))
        if ((done = DesktopWindow::touchPointOf(*view))) break;
    ASSERT_TRUE(done) << "the page's Done cannot be clicked";

    Clock::setTimeScale(kFadeHeld);
    click(*done);
    ASSERT_TRUE(waitFor([&] { return help->view()->alpha() < 1; })) << "Done did not start the page's fade";
    ASSERT_EQ(scan->helpController(), help) << "the page went at once, without its fade";
    click(*where);
    Clock::setTimeScale(1);
    EXPECT_EQ(infoClicks, 1) << "the second click reached the info button under the fading page";
    ASSERT_TRUE(waitFor([&] { return !scan->helpController(); })) << "the page did not go";

    // Once the page has gone the info button takes a click again.
    ASSERT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*info).has_value(); }));
    click(*DesktopWindow::touchPointOf(*info));
    EXPECT_EQ(infoClicks, 2);
    EXPECT_TRUE(scan->helpController()) << "a click on the info button after the page had gone did nothing";
}
