// A double click on the scan screen's info button, put into the desktop window's event queue as
// a mouse puts it, under a virtual display (skipped when none starts): the help page fades in
// over the screen with its Done where the info button was, and the second click, 100 ms after
// the first, lands on the page while it still fades in and goes nowhere; the page stays up
// until a click on Done once it is in.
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

// The page's fade runs this many times slower than in the app, so that a click 100 ms after
// the first surely falls inside it on a loaded machine. Nothing else is timed.
constexpr double kHelpFadeStretch = 4;
constexpr auto kHelpSecondClick = std::chrono::milliseconds(100);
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

    Clock::setTimeScale(kHelpFadeStretch);
    const auto first = std::chrono::steady_clock::now();
    click(*where);
    auto help = scan->helpController();
    ASSERT_TRUE(help) << "the info button did not open the help page";
    ASSERT_TRUE(waitFor([&] { return std::chrono::steady_clock::now() >= first + kHelpSecondClick; }));
    click(*where);
    ASSERT_LT(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(700))
        << "the page had faded in before the second click";
    ASSERT_TRUE(waitFor([&] { return !help->view()->isAppearing(); }));
    Clock::setTimeScale(1);
    EXPECT_EQ(scan->helpController(), help) << "the second click closed the help page";
    EXPECT_FALSE(help->view()->isLeaving()) << "the second click closed the help page";

    // Done, once the page is in, closes it.
    std::optional<Point> done;
    for (const auto& view : UIDriver::findAllByText("完成", help->view().get()))
        if ((done = DesktopWindow::touchPointOf(*view))) break;
    ASSERT_TRUE(done) << "the page's Done cannot be clicked";
    click(*done);
    EXPECT_TRUE(waitFor([&] { return !scan->helpController(); })) << "Done did not close the page";
}
