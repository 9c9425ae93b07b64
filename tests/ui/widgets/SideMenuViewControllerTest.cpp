// Side menu container: opening with its zoom, closing through the overlay button, delegate
// order, the zoom scale it refuses, and swapping the main screen.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/SideMenuViewController.h"

using namespace platform;
using pos::SideMenuViewController;

namespace {

using Log = std::vector<std::string>;

// The method names are logged as fixed strings, and the tests compare the whole log, so a changed
// string, an extra call or a different order fails them.
class Recorder : public pos::SideMenuViewControllerDelegate {
public:
    explicit Recorder(Log& log) : log_(log) {}
    void sideMenuViewControllerWillOpenMenu(SideMenuViewController&) override { log_.push_back("willOpen"); }
    void sideMenuViewControllerDidOpenMenu(SideMenuViewController&) override { log_.push_back("didOpen"); }
    void sideMenuViewControllerWillCloseMenu(SideMenuViewController&) override { log_.push_back("willClose"); }
    void sideMenuViewControllerDidCloseMenu(SideMenuViewController&) override { log_.push_back("didClose"); }

private:
    // Held by reference, so the log must outlive the recorder; the fixture declares its log before
    // the recorder and therefore destroys it after.
    Log& log_;
};

// The label is the first subview, so a button added later by a test is the last one, which is how
// the final test finds it.
std::shared_ptr<ViewController> screen(const std::string& text, const Color& background) {
    auto vc = std::make_shared<ViewController>();
    vc->view()->setBackgroundColor(background);
    auto label = std::make_shared<Label>(Rect(30, 120, 200, 30));
    label->setText(text);
    vc->view()->addSubview(label);
    return vc;
}

// One infinite or NaN entry is enough to fail, so a bad division shows up whichever of the six
// entries it lands in.
bool isFinite(const AffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// Every test starts from a closed menu in a key window 320 points wide, with zoom 0.7 and edge
// offset 30. The distances expected below, such as 190, follow from these values.
class SideMenuViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        // A scale below 1 shortens the slides, so the animated tests wait a fraction of the usual
        // time.
        Clock::setTimeScale(0.05);
        recorder = std::make_shared<Recorder>(log);
        menu = screen("侧边菜单", Color::rgb255(40, 44, 52));
        main = screen("营业汇总", Color::whiteColor());
        container = SideMenuViewController::initWithMenuViewController(menu, main);
        container->delegate = recorder;
        container->shadowColor = Color::blackColor();
        // Added to half the width when the menu opens: 320 / 2 + 30 = 190 points to the right.
        container->edgeOffset = {30, 0};
        EXPECT_TRUE(container->setZoomScale(0.7));
        window = std::make_shared<Window>();
        window->setRootViewController(container);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        Application::shared().reset();
        // The time scale is static and would otherwise carry over into tests that run later in the
        // same process.
        Clock::setTimeScale(1);
    }
    // Gives up after thirty seconds without failing by itself; the comparison of the log that
    // follows each call reports what is absent. It returns at the count or above, so surplus
    // entries show in that comparison too.
    void waitForLog(size_t entries) {
        testsupport::runUntilReal([&] { return log.size() >= entries; }, std::chrono::seconds(30));
    }
    Log log;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<ViewController> menu, main;
    std::shared_ptr<SideMenuViewController> container;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(SideMenuViewControllerTest, OpensWithItsZoomAndClosesThroughTheOverlayButton) {
    // The completion writes into the same log as the delegate, which lets the test check their
    // order relative to each other.
    container->openMenuAnimated(true, [&](bool finished) { log.push_back(finished ? "opened" : "not opened"); });
    // The menu counts as open from the moment the slide starts, and only willOpen has been told by
    // then; the overlay button is not in place until later.
    EXPECT_TRUE(container->isOpen());
    EXPECT_EQ(log, Log{"willOpen"});
    // Passes both when the button has not been made yet and when it exists but stands in no view.
    EXPECT_FALSE(container->closeOverlayButton() && container->closeOverlayButton()->superview());
    waitForLog(3);
    EXPECT_EQ(log, (Log{"willOpen", "didOpen", "opened"}));

    // Moved right by half the width plus the edge offset, then scaled.
    EXPECT_EQ(container->containerView()->transform(), AffineTransform::identity().translated(190, 0).scaled(0.7, 0.7));
    EXPECT_TRUE(menu->view()->transform().isIdentity());
    ASSERT_TRUE(container->closeOverlayButton());
    // The button is a child of the container's own view, beside the moved view and not inside it,
    // so it has to be given the moved frame itself, as the next lines check.
    EXPECT_EQ(container->closeOverlayButton()->superview(), container->view().get());
    Rect overlay = container->closeOverlayButton()->frame(), moved = container->containerView()->frame();
    EXPECT_NEAR(overlay.minX(), moved.minX(), 1e-9);
    EXPECT_NEAR(overlay.minY(), moved.minY(), 1e-9);
    EXPECT_NEAR(overlay.width(), moved.width(), 1e-9);
    EXPECT_NEAR(overlay.height(), moved.height(), 1e-9);
    // Scaling keeps the centre: it moves from 160 to 350, and half the scaled width is 0.7 * 160 =
    // 112, so the left edge is at 238. That leaves 238 to 320 on the screen, where the touch at x
    // = 290 falls.
    EXPECT_NEAR(moved.minX(), 160 + 190 - 0.7 * 160, 1e-9);
    // The status bar follows the menu while it is open and the main screen once it is closed
    // again.
    EXPECT_EQ(container->childViewControllerForStatusBarStyle(), menu.get());
    EXPECT_DOUBLE_EQ(main->view()->layer()->shadowOpacity, 0.6);
    EXPECT_TRUE(UIDriver::renderToPNG("side_menu_open.png"));

    // The part of the shrunken main view still on the screen.
    window->touchDown({290, 300});
    // Checked between press and release, since the release closes the menu and takes the button
    // away.
    EXPECT_EQ(container->closeOverlayButton()->backgroundColor(), Color::blackColor().withAlpha(0.4));
    window->touchUp({290, 300});
    // Closing changes the state and removes the overlay within the touch itself; the log is only
    // waited for afterwards, because the slide back is still to run.
    EXPECT_FALSE(container->isOpen());
    EXPECT_EQ(container->closeOverlayButton()->superview(), nullptr);
    // Three entries from opening and two from closing; the overlay button's close adds no
    // completion entry of the test's own.
    waitForLog(5);
    EXPECT_EQ(log, (Log{"willOpen", "didOpen", "opened", "willClose", "didClose"}));
    EXPECT_TRUE(container->containerView()->transform().isIdentity());
    EXPECT_TRUE(menu->view()->transform().isIdentity());
    EXPECT_EQ(container->childViewControllerForStatusBarStyle(), main.get());
}

TEST_F(SideMenuViewControllerTest, UnanimatedCloseTellsEverythingBeforeReturning) {
    // Without animation, the delegate calls and the completion have all run by the time the call
    // returns, so nothing here waits on the run loop.
    container->openMenuAnimated(false, [&](bool) { log.push_back("opened"); });
    EXPECT_EQ(log, (Log{"willOpen", "didOpen", "opened"}));
    log.clear();
    container->closeMenuAnimated(false, [&](bool finished) { log.push_back(finished ? "closed" : "not closed"); });
    EXPECT_EQ(log, (Log{"willClose", "didClose", "closed"}));
    // Closing a closed menu and opening an open one do nothing.
    container->closeMenuAnimated(false, [&](bool) { log.push_back("closed again"); });
    container->openMenuAnimated(false, nullptr);
    container->openMenuAnimated(false, [&](bool) { log.push_back("opened again"); });
    // Neither redundant call reaches the delegate or its own completion, so code that waits for a
    // completion hears nothing when the menu is already in the requested state.
    EXPECT_EQ(log, (Log{"willClose", "didClose", "closed", "willOpen", "didOpen"}));
}

TEST_F(SideMenuViewControllerTest, ZoomOfOneOnlyMovesTheMainView) {
    ASSERT_TRUE(container->setZoomScale(1));
    container->openMenuAnimated(false, nullptr);
    // The expected value is a pure translation by 160 + 30, so any scaling left in the matrix
    // would make the comparison fail.
    EXPECT_EQ(container->containerView()->transform(), AffineTransform::translation(190, 0));
    EXPECT_EQ(container->containerView()->frame(), Rect(190, 0, 320, 568));
}

TEST_F(SideMenuViewControllerTest, ZoomScaleThatCannotBeDividedByIsRefused) {
    // NaN needs its own case because every ordered comparison with it is false: a check written as
    // "scale <= 0" would let it through.
    for (double bad : {0.0, -0.5, std::nan("")}) {
        EXPECT_FALSE(container->setZoomScale(bad));
        // A refused value leaves the 0.7 from SetUp in force.
        EXPECT_EQ(container->zoomScale(), 0.7);
    }
    // A full open and close makes the container apply its transforms after the refusals; a zero
    // zoom used as a divisor would appear below as an infinite or NaN entry.
    container->openMenuAnimated(false, nullptr);
    container->closeMenuAnimated(false, nullptr);
    EXPECT_TRUE(isFinite(container->closeTransformForMenuView()));
    EXPECT_TRUE(isFinite(menu->view()->transform()));
    EXPECT_TRUE(container->containerView()->transform().isIdentity());
}

TEST_F(SideMenuViewControllerTest, SwapReplacesTheMainScreenAndEndsClosed) {
    // The menu is opened first so that the swap has something to close: the log at the end must
    // hold both closing entries although the test never calls closeMenuAnimated.
    container->openMenuAnimated(false, nullptr);
    auto trades = screen("交易记录", Color::white(0.95));
    // The child sits one level below the new main screen, so finding the container from it means
    // going up through more than one parent.
    auto child = std::make_shared<ViewController>();
    trades->addChildViewController(child);
    container->setMainViewController(trades, true, true);
    // The new main screen, the parent link and the closed state are in place at once; only the old
    // screen's removal is left to the slide.
    EXPECT_EQ(container->mainViewController(), trades);
    EXPECT_EQ(pos::sideMenuViewController(*child), container.get());
    EXPECT_FALSE(container->isOpen());
    // The old screen losing its parent marks the end of the swap. The view checks after it would
    // be too early without this wait.
    ASSERT_TRUE(
        testsupport::runUntilReal([&] { return main->parentViewController() == nullptr; }, std::chrono::seconds(30)));
    EXPECT_EQ(main->view()->superview(), nullptr);
    EXPECT_EQ(trades->view()->superview(), container->containerView().get());
    EXPECT_TRUE(trades->view()->transform().isIdentity());
    // Exactly one view may remain, so an old main view left underneath the new one is caught.
    EXPECT_EQ(container->containerView()->subviews().size(), 1u);
    EXPECT_EQ(log, (Log{"willOpen", "didOpen", "willClose", "didClose"}));
    EXPECT_TRUE(UIDriver::isTextVisible("交易记录"));
}

// A container without a menu still opens and closes (moving the main screen aside and back),
// and a swap to no main screen takes the old one away: neither ends the program.
TEST_F(SideMenuViewControllerTest, NoMenuOrNoMainScreenIsBorneLikeEveryOtherNull) {
    // Takes the main screen already given to the fixture's container, then replaces that container
    // as the window's root.
    auto bare = SideMenuViewController::initWithMenuViewController(nullptr, main);
    ASSERT_TRUE(bare->setZoomScale(0.7));
    window->setRootViewController(bare);
    // Both paths are run because the unanimated one finishes inside the call while the animated
    // one finishes from the run loop; waiting on a flag suits either.
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated);
        bool opened = false, closed = false;
        bare->openMenuAnimated(animated, [&](bool) { opened = true; });
        ASSERT_TRUE(testsupport::runUntilReal([&] { return opened; }, std::chrono::seconds(30)));
        EXPECT_FALSE(bare->containerView()->transform().isIdentity());
        // The rotation calls are made while the menu is open, when the container has to lay out
        // its moved main view with no menu view to go with it.
        bare->willRotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0);
        bare->didRotateFromInterfaceOrientation(InterfaceOrientation::Portrait);
        bare->closeMenuAnimated(animated, [&](bool) { closed = true; });
        ASSERT_TRUE(testsupport::runUntilReal([&] { return closed; }, std::chrono::seconds(30)));
        EXPECT_TRUE(bare->containerView()->transform().isIdentity());
    }

    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated);
        auto shown = screen("交易记录", Color::white(0.95));
        // Each pass needs a new main screen because the pass before it ended with none.
        container->setMainViewController(shown, false, false);
        container->openMenuAnimated(false, nullptr);
        container->setMainViewController(nullptr, animated, true);
        EXPECT_EQ(container->mainViewController(), nullptr);
        ASSERT_TRUE(testsupport::runUntilReal([&] { return shown->parentViewController() == nullptr; },
                                              std::chrono::seconds(30)));
        // The parent link and the view are waited for separately, so the test does not depend on
        // which of them goes first.
        ASSERT_TRUE(testsupport::runUntilReal([&] { return container->containerView()->subviews().empty(); },
                                              std::chrono::seconds(30)));
        EXPECT_FALSE(container->isOpen());
        // With the menu closed the status bar would follow the main screen, and there is none.
        EXPECT_EQ(container->childViewControllerForStatusBarStyle(), nullptr);
    }
}

// Whatever order the slides come in (an entry chosen while the menu slides in, shutting it at
// once as the summary screen's menu does; a close or a swap of the main screen cutting the
// opening short; the menu opened while a new main screen slides in), once they are over the
// close button stands over the main screen exactly while the menu is open, and from there the
// menu button opens the menu again.
TEST_F(SideMenuViewControllerTest, AfterAnyOrderOfSlidesTheMenuButtonOpensTheMenu) {
    enum class Order { ChosenWhileOpening, ClosedWhileOpening, SwappedWhileOpening, OpenedWhileSwapping };
    const struct {
        Order order;
        const char* name;
    } cases[] = {{Order::ChosenWhileOpening, "entry chosen while opening"},
                 {Order::ClosedWhileOpening, "closed with a slide while opening"},
                 {Order::SwappedWhileOpening, "main screen swapped while opening"},
                 {Order::OpenedWhileSwapping, "opened while a main screen slides in"}};
    // The container owns the main screen, which owns the button and its handler; a strong pointer
    // in the handler would close that ring and keep the container alive.
    std::weak_ptr<SideMenuViewController> weak = container;
    // A main screen with the summary screen's menu button.
    const auto withMenuButton = [&](const std::string& text) {
        auto shown = screen(text, Color::whiteColor());
        auto button = std::make_shared<Button>(Rect(6, 20, 60, 44));
        button->addTarget(
            this,
            [weak](Control&) {
                if (auto menu = weak.lock()) menu->openMenuAnimated(true, nullptr);
            },
            TouchUpInside);
        shown->view()->addSubview(button);
        return shown;
    };
    // Looks at the shared scheduler, so it covers the slides of the menu and of the main screen
    // alike, including any that a callback starts before the count reaches zero.
    const auto settled = [] {
        return testsupport::runUntilReal([] { return AnimationScheduler::main().pendingCount() == 0; },
                                         std::chrono::seconds(30));
    };
    // A tap on the middle of the part of the view left on the screen.
    const auto tapAt = [&](const View& view) {
        // The cut to the window matters for the overlay of an open menu: it spans x = 238 to 462,
        // whose centre, 350, is off the screen. Cut at 320, the tap lands at 279.
        const Rect shown = view.convertRectTo(view.bounds(), nullptr).intersection(window->bounds());
        window->touchDown(shown.center());
        window->touchUp(shown.center());
    };
    // The button may not exist before the first opening, which counts as not shown.
    const auto closeButtonShown = [&] {
        return container->closeOverlayButton() && container->closeOverlayButton()->superview() != nullptr;
    };
    // One container goes through all the cases, so each must leave the menu shut for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        container->setMainViewController(withMenuButton("营业汇总"), false, false);
        switch (c.order) {
            case Order::ChosenWhileOpening:
                container->openMenuAnimated(true, nullptr);
                // No run loop turn comes between the two calls, so the opening slide is still
                // pending when the menu is shut at once.
                container->closeMenuAnimated(false, nullptr);
                break;
            case Order::ClosedWhileOpening:
                container->openMenuAnimated(true, nullptr);
                container->closeMenuAnimated(true, nullptr);
                break;
            case Order::SwappedWhileOpening:
                container->openMenuAnimated(true, nullptr);
                container->setMainViewController(withMenuButton("交易记录"), true, true);
                break;
            case Order::OpenedWhileSwapping:
                // The reverse of the case above: the menu is already shut when the swap starts,
                // and it is opened while the new screen is still on its way in.
                container->setMainViewController(withMenuButton("交易记录"), true, true);
                container->openMenuAnimated(true, nullptr);
                break;
        }
        ASSERT_TRUE(settled());
        // Demands only that the two agree, whichever state the order of slides ended in; an open
        // menu is then closed by a tap on its own button.
        EXPECT_EQ(closeButtonShown(), container->isOpen()) << "the close button and the menu disagree";
        if (container->isOpen() && closeButtonShown()) {
            tapAt(*container->closeOverlayButton());
            ASSERT_TRUE(settled());
        }
        ASSERT_FALSE(container->isOpen());
        // Fatal, because a leftover overlay would take the next tap and hide the real cause behind
        // a failure of the menu button.
        ASSERT_FALSE(closeButtonShown()) << "the close button stayed over the shut menu's main screen";

        // The menu button was added after the label, so it is the last subview.
        tapAt(*container->mainViewController()->view()->subviews().back());
        EXPECT_TRUE(container->isOpen()) << "the menu button no longer opens the menu";
        ASSERT_TRUE(settled());
        EXPECT_TRUE(closeButtonShown()) << "the menu opened without its close button";
        container->closeMenuAnimated(false, nullptr);
    }
}
