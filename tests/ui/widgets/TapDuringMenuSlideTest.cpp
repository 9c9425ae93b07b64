// Clicks while the side menu or the side drawer slides in, put into the desktop window's event
// queue as a mouse puts them, under a virtual display (skipped when none starts): a click on a
// menu entry, or under the drawer, made before it is shown goes nowhere (it neither chooses the
// entry nor reaches the screen the menu slides over); once the menu is in, its entry is chosen
// and the menu button opens it again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/ui/widgets/support/OverlayTeardown.h"
#include "tests/ui/widgets/support/WindowHostDelegate.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/SideMenuViewController.h"

using namespace platform;

namespace {

// The slides run this many times slower than in the app, so that a click right after the one
// that opened the menu surely falls inside them on a loaded machine. Nothing else is timed.
constexpr double kSlideStretch = 4;
constexpr auto kBound = std::chrono::seconds(10);

// A button over the given place of the screen that counts its clicks and may act on them.
std::shared_ptr<Button> countingButton(const Rect& frame, int& clicks, std::function<void()> act = nullptr) {
    auto button = std::make_shared<Button>(frame);
    button->addTarget(
        &clicks,
        [&clicks, act = std::move(act)](Control&) {
            ++clicks;
            if (act) act();
        },
        TouchUpInside);
    return button;
}

class TapDuringMenuSlideTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::useSharedVirtualDisplay()) GTEST_SKIP() << "Xvfb could not start";
        if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
        Application::shared().reset();
        Clock::setTimeScale(kSlideStretch);
        desktop = DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
        delegate = std::make_shared<widgettest::WindowHostDelegate>();
        Application::shared().setDelegate(delegate);
        main = std::make_shared<ViewController>();
        menu = std::make_shared<ViewController>();
    }

    void TearDown() override {
        Clock::setTimeScale(0.05);
        if (delegate) {
            testsupport::runUntilReal([] { return AnimationScheduler::main().pendingCount() == 0; }, kBound);
            widgettest::takeEveryOverlayOff(*main, kBound);
            Application::shared().setDelegate(nullptr);
        }
        desktop.reset();
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    void show(const std::shared_ptr<ViewController>& root) {
        delegate->window->setRootViewController(root);
        delegate->window->makeKeyAndVisible();
    }

    static bool waitFor(const std::function<bool()>& predicate) { return testsupport::runUntilReal(predicate, kBound); }
    static bool slideEnded() { return AnimationScheduler::main().pendingCount() == 0; }

    // Where the view's centre stands on the shown screen, whether a click there reaches it or not.
    static Point centreOf(const View& view) {
        const Window* window = view.window();
        return DesktopWindow::windowOrigin(*window, DesktopWindow::screenSize()) +
               view.convertPointTo(view.bounds().center(), nullptr);
    }

    void click(Point p) {
        desktop->queueMouse(DesktopWindow::MouseAction::Press, p);
        desktop->queueMouse(DesktopWindow::MouseAction::Release, p);
        desktop->pumpEvents();
    }

    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<widgettest::WindowHostDelegate> delegate;
    std::shared_ptr<ViewController> main, menu;
};

}  // namespace

// The menu as the summary screen has it: its button opens the menu with a slide, and choosing
// an entry shuts the menu at once.
TEST_F(TapDuringMenuSlideTest, AnEntryClickedWhileTheMenuSlidesInGoesNowhereAndTheMenuButtonStillOpensIt) {
    auto side = pos::SideMenuViewController::initWithMenuViewController(menu, main);
    side->edgeOffset = {18, 0};
    ASSERT_TRUE(side->setZoomScale(1.0));
    std::weak_ptr<pos::SideMenuViewController> weakSide = side;
    int opened = 0, chosen = 0, beneath = 0;
    main->view()->addSubview(countingButton(main->view()->bounds(), beneath));
    auto menuButton = countingButton(Rect(6, 20, 60, 44), opened, [weakSide] {
        if (auto menu = weakSide.lock()) menu->openMenuAnimated(true, nullptr);
    });
    main->view()->addSubview(menuButton);
    auto entry = countingButton(Rect(0, 120, 160, 44), chosen, [weakSide] {
        if (auto menu = weakSide.lock()) menu->closeMenuAnimated(false, nullptr);
    });
    menu->view()->addSubview(entry);
    show(side);

    const Point menuButtonAt = centreOf(*menuButton);
    click(menuButtonAt);
    ASSERT_EQ(opened, 1) << "the menu button did not take the first click";
    ASSERT_TRUE(side->isOpen());
    ASSERT_FALSE(slideEnded()) << "the menu was in before the entry was clicked";
    click(centreOf(*entry));
    EXPECT_EQ(chosen, 0) << "an entry was chosen before the menu was shown";
    EXPECT_EQ(beneath, 0) << "the click reached the screen the menu slides over";

    ASSERT_TRUE(waitFor(slideEnded));
    EXPECT_TRUE(side->isOpen()) << "the click during the slide shut the menu";
    ASSERT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*entry).has_value(); }))
        << "the entry took no click once the menu was in";
    click(centreOf(*entry));
    EXPECT_EQ(chosen, 1) << "the entry took no click once the menu was in";
    EXPECT_FALSE(side->isOpen());

    ASSERT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*menuButton).has_value(); }))
        << "something still covered the menu button after the menu shut";
    click(menuButtonAt);
    EXPECT_EQ(opened, 2) << "the menu button took no click after the menu shut";
    EXPECT_TRUE(side->isOpen()) << "the menu button no longer opens the menu";
    EXPECT_EQ(beneath, 0);
}

// The drawer opened by the centre's menu button: the double click's second click falls where
// the drawer's rows slide in, and a click on the part of the centre left in sight falls there
// too; neither reaches anything until the drawer is in.
TEST_F(TapDuringMenuSlideTest, NothingUnderTheDrawerTakesAClickWhileItSlidesIn) {
    auto drawer = pos::DrawerController::initWithCenterViewController(main, menu, nullptr);
    drawer->closeDrawerGestureModeMask = pos::CloseDrawerGestureModeTapCenterView;
    std::weak_ptr<pos::DrawerController> weakDrawer = drawer;
    int opened = 0, rows = 0, centre = 0;
    main->view()->addSubview(countingButton(main->view()->bounds(), centre));
    auto menuButton = countingButton(Rect(6, 20, 60, 44), opened, [weakDrawer] {
        if (auto d = weakDrawer.lock()) d->openDrawerSide(pos::DrawerSide::Left, true, nullptr);
    });
    main->view()->addSubview(menuButton);
    menu->view()->addSubview(countingButton(menu->view()->bounds(), rows));
    show(drawer);
    const Rect bounds = Screen::main().bounds();
    const Point centreInSight{bounds.maxX() - 10, bounds.midY()};

    const Point menuButtonAt = centreOf(*menuButton);
    click(menuButtonAt);
    ASSERT_EQ(opened, 1) << "the menu button did not take the first click";
    ASSERT_FALSE(slideEnded()) << "the drawer was in before the second click";
    click(menuButtonAt);
    click(centreInSight);
    EXPECT_EQ(rows, 0) << "a row of the drawer took a click made before the drawer was shown";
    EXPECT_EQ(opened + centre, 1) << "the centre took a click while the drawer slid in";

    ASSERT_TRUE(waitFor([&] { return drawer->openSide() == pos::DrawerSide::Left; }))
        << "the clicks during the slide kept the drawer from opening";
    ASSERT_TRUE(waitFor(slideEnded));
    click(menuButtonAt);
    EXPECT_EQ(rows, 1) << "the drawer took no click once it was in";
    click(centreInSight);
    EXPECT_TRUE(waitFor([&] { return drawer->openSide() == pos::DrawerSide::None; }))
        << "a click on the centre left in sight did not close the open drawer";
    EXPECT_EQ(opened + centre, 1) << "the click that closed the drawer reached the centre";
}
