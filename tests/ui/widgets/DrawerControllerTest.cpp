// Drawer container: centre swaps with their appearance calls, opening and closing drawers,
// refused requests, the pan's stretch law and how a released pan decides.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/DrawerVisualState.h"

using namespace platform;
using pos::DrawerController;
using pos::DrawerSide;

namespace {

using Log = std::vector<std::string>;

// A screen that writes its appearance and containment calls into a shared log.
class Screen : public ViewController {
public:
    // The log is held by reference, so it must outlive the screen. Screens of one test share the
    // fixture's log, which puts their calls in one order across screens.
    Screen(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    // The label carries the screen's name, so UIDriver::isTextVisible(name) tells whether this
    // screen is on show.
    void viewDidLoad() override {
        view()->setBackgroundColor(Color::rgb255(230, 240, 250));
        auto label = std::make_shared<Label>(Rect(20, 200, 200, 30));
        label->setText(name_);
        view()->addSubview(label);
    }
    void viewWillAppear(bool) override { log_.push_back(name_ + " willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + " didDisappear"); }
    // A null parent means the screen was taken out of its container. The two cases get different
    // entries so that a test can tell removal from insertion.
    void didMoveToParentViewController(ViewController* parent) override {
        log_.push_back(name_ + (parent ? " didMoveToParent" : " didMoveToNoParent"));
    }

private:
    std::string name_;
    Log& log_;
};

// Fixture that runs the drawer's animations at a twentieth of their normal length and gathers the
// screens' calls in one log. Tests clear the log after the set-up steps, so the comparisons that
// follow cover just the action under test.
class DrawerControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.05);
    }
    // The time scale belongs to the clock, not to this fixture, so it has to go back to 1 or later
    // tests in the same process would run with shortened animations.
    void TearDown() override {
        Application::shared().reset();
        Clock::setTimeScale(1);
    }
    std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name, log); }
    // A second call replaces the window held by the fixture, which lets a test with a table of
    // cases show a new drawer for each case.
    void showInWindow(const std::shared_ptr<DrawerController>& drawer) {
        window = std::make_shared<Window>();
        window->setRootViewController(drawer);
        window->makeKeyAndVisible();
    }
    // Runs the main loop until the completion reports, and returns what it reported.
    static std::optional<bool> waitFor(const std::optional<bool>& result) {
        // The argument is a reference because the completion fills the caller's variable while the
        // loop runs. After 30 s of real time the wait gives up and the result stays empty, which
        // equals neither true nor false, so the caller's comparison fails instead of hanging.
        testsupport::runUntilReal([&] { return result.has_value(); }, std::chrono::seconds(30));
        return result;
    }
    // Declared before the window so that it is destroyed after it: screens kept alive by the
    // window still hold a reference to this log.
    Log log;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(DrawerControllerTest, CentreSwapReplacesTheCentreViewWithAppearanceCallsInOrder) {
    // The application's settings: plain container, no gestures, no shadow, swinging door.
    auto drawer = DrawerController::init();
    drawer->openDrawerGestureModeMask = 0;
    drawer->closeDrawerGestureModeMask = 0;
    drawer->setShowsShadow(false);
    drawer->setDrawerVisualStateBlock(pos::DrawerVisualState::swingingDoorVisualStateBlock());
    auto home = screen("首页");
    drawer->setCenterViewController(home);
    showInWindow(drawer);
    EXPECT_TRUE(UIDriver::isTextVisible("首页"));
    // Drops the calls made while the first centre came on screen.
    log.clear();

    auto trade = screen("交易");
    drawer->setCenterViewController(trade);
    // There is no wait before this check, so the whole swap has to finish inside the setter.
    // Comparing the entire log also catches a doubled or extra call, and it fixes that the old
    // centre is completely gone before the new one starts to appear.
    EXPECT_EQ(log, (Log{"首页 willDisappear", "首页 didMoveToNoParent", "首页 didDisappear", "交易 willAppear",
                        "交易 didAppear", "交易 didMoveToParent"}));
    EXPECT_EQ(drawer->centerViewController(), trade);
    EXPECT_EQ(trade->view()->superview(), drawer->centerContainerView().get());
    // The old centre must lose both its view's place and its parent. Otherwise it would stay in
    // the hierarchy beneath the new one.
    EXPECT_EQ(home->view()->superview(), nullptr);
    EXPECT_EQ(home->parentViewController(), nullptr);
    EXPECT_EQ(trade->view()->frame(), drawer->childControllerContainerView()->bounds());
    EXPECT_TRUE(UIDriver::isTextVisible("交易"));
    EXPECT_FALSE(UIDriver::isTextVisible("首页"));
    EXPECT_TRUE(UIDriver::renderToPNG("drawer_centre_swap.png"));
}

// Both halves use the same drag on the same drawer, so the gesture mask alone explains the
// different outcome. The first half keeps the mask the drawer was created with.
TEST_F(DrawerControllerTest, WithTheApplicationSettingsNoGestureReachesTheHandlers) {
    auto drawer = DrawerController::initWithCenterViewController(screen("首页"), screen("左"), nullptr);
    showInWindow(drawer);
    UIDriver::pan(window, {100, 300}, {260, 300});
    // The predicate never holds, so the loop runs for its full time. An opening wrongly started by
    // the drag would get the chance to move the centre before the checks.
    RunLoop::main()->runUntil([] { return false; }, seconds(0.5));
    EXPECT_EQ(drawer->openSide(), DrawerSide::None);
    EXPECT_EQ(drawer->centerContainerView()->frame().minX(), 0);

    // With panning on the centre allowed, the same drag opens the left drawer.
    drawer->openDrawerGestureModeMask = pos::OpenDrawerGestureModePanningCenterView;
    // The drag covers 160 points, which is more than half of the 280-point drawer.
    UIDriver::pan(window, {100, 300}, {260, 300});
    // Waits for the animation to end as well as for the side to change, so that the frame below is
    // read at rest.
    ASSERT_TRUE(testsupport::runUntilReal(
        [&] { return drawer->openSide() == DrawerSide::Left && !drawer->isAnimatingDrawer(); },
        std::chrono::seconds(30)));
    EXPECT_EQ(drawer->centerContainerView()->frame().minX(), 280);
}

TEST_F(DrawerControllerTest, OpeningASideWithoutDrawerAnswersNoAtOnceAndStaysUsable) {
    auto drawer = DrawerController::initWithCenterViewController(screen("首页"), screen("左"), nullptr);
    showInWindow(drawer);
    std::optional<bool> refused;
    drawer->openDrawerSide(DrawerSide::Right, true, [&](bool finished) { refused = finished; });
    // Checked without running the loop: a refusal has to call the completion before openDrawerSide
    // returns. A completion that was never called would leave the optional empty, and empty does
    // not equal false.
    EXPECT_EQ(refused, false);
    EXPECT_FALSE(drawer->isAnimatingDrawer());

    std::optional<bool> opened;
    // The refused request must leave nothing behind, such as a raised animating flag, that would
    // block this valid one.
    drawer->openDrawerSide(DrawerSide::Left, true, [&](bool finished) { opened = finished; });
    EXPECT_EQ(waitFor(opened), true);
    EXPECT_EQ(drawer->openSide(), DrawerSide::Left);
}

TEST_F(DrawerControllerTest, OpenAndCloseMoveTheCentreAndTellTheDrawer) {
    auto left = screen("左");
    auto drawer = DrawerController::initWithCenterViewController(screen("首页"), left, nullptr);
    showInWindow(drawer);
    log.clear();

    std::optional<bool> opened;
    drawer->openDrawerSide(DrawerSide::Left, true, [&](bool finished) { opened = finished; });
    EXPECT_TRUE(drawer->isAnimatingDrawer());
    std::optional<bool> refused;
    // A close requested while the opening still runs is refused at once and must not disturb it:
    // the opening below still reports true and ends with the drawer fully out.
    drawer->closeDrawerAnimated(true, [&](bool finished) { refused = finished; });
    EXPECT_EQ(refused, false);
    EXPECT_EQ(waitFor(opened), true);
    EXPECT_FALSE(drawer->isAnimatingDrawer());
    EXPECT_EQ(drawer->openSide(), DrawerSide::Left);
    // The screen is 320 wide and the drawer 280, so a 40-point strip of the centre stays in sight.
    EXPECT_EQ(drawer->centerContainerView()->frame().minX(), 280);
    EXPECT_EQ(drawer->visibleLeftDrawerWidth(), 280);
    EXPECT_FALSE(left->view()->isHidden());
    EXPECT_EQ(left->view()->frame(), Rect(0, 0, 280, 568));
    // The refused close left no disappearance calls here.
    EXPECT_EQ(log, (Log{"左 willAppear", "左 didAppear"}));
    EXPECT_TRUE(UIDriver::renderToPNG("drawer_left_open.png"));

    std::optional<bool> otherSide;
    // Left is open and Right has no drawer, so this toggle answers false at once and leaves Left
    // open for the next step.
    drawer->toggleDrawerSide(DrawerSide::Right, true, [&](bool finished) { otherSide = finished; });
    EXPECT_EQ(otherSide, false);

    log.clear();
    std::optional<bool> closed;
    // Toggling the side that is already open closes it, and the drawer's view is hidden again
    // afterwards.
    drawer->toggleDrawerSide(DrawerSide::Left, true, [&](bool finished) { closed = finished; });
    EXPECT_EQ(waitFor(closed), true);
    EXPECT_EQ(drawer->openSide(), DrawerSide::None);
    EXPECT_EQ(drawer->centerContainerView()->frame().minX(), 0);
    EXPECT_TRUE(left->view()->isHidden());
    EXPECT_EQ(log, (Log{"左 willDisappear", "左 didDisappear"}));
}

TEST_F(DrawerControllerTest, UnanimatedOpenNeverRaisesTheAnimatingFlag) {
    auto drawer = DrawerController::initWithCenterViewController(screen("首页"), nullptr, screen("右"));
    showInWindow(drawer);
    std::optional<bool> opened;
    drawer->openDrawerSide(DrawerSide::Right, false, [&](bool finished) { opened = finished; });
    // Read before the loop runs, since a flag raised and lowered again during the wait would go
    // unnoticed.
    EXPECT_FALSE(drawer->isAnimatingDrawer());
    // A right drawer is uncovered by moving the centre left, hence the negative origin. The centre
    // is already in place when the call returns, while the completion is allowed to come later.
    EXPECT_EQ(drawer->centerContainerView()->frame().minX(), -280);
    EXPECT_EQ(waitFor(opened), true);
    EXPECT_EQ(drawer->visibleRightDrawerWidth(), 280);
}

// Closing when nothing is open counts as success and reports true. That differs from a centre swap
// with close animation, which reports false when there is nothing to close.
TEST_F(DrawerControllerTest, CloseWithTheCentreAtRestCompletes) {
    auto drawer = DrawerController::initWithCenterViewController(screen("首页"), screen("左"), nullptr);
    showInWindow(drawer);
    std::optional<bool> closed;
    drawer->closeDrawerAnimated(true, [&](bool finished) { closed = finished; });
    EXPECT_EQ(waitFor(closed), true);
    EXPECT_EQ(drawer->openSide(), DrawerSide::None);
    EXPECT_FALSE(drawer->isAnimatingDrawer());
}

TEST_F(DrawerControllerTest, WidthsAreZeroWithoutDrawersSoTheCentreCannotBePulled) {
    auto bare = DrawerController::initWithCenterViewController(screen("首页"), nullptr, nullptr);
    // No window is shown here; the view is requested before the widths are asked for.
    bare->view();
    EXPECT_EQ(bare->maximumLeftDrawerWidth(), 0);
    EXPECT_EQ(bare->maximumRightDrawerWidth(), 0);
    EXPECT_EQ(bare->roundedOriginXForDrawerConstriants(120), 0);
    EXPECT_EQ(bare->roundedOriginXForDrawerConstriants(-120), 0);

    auto leftOnly = DrawerController::initWithCenterViewController(screen("首页"), screen("左"), nullptr);
    leftOnly->view();
    // A side without a drawer has width 0, so a pull of 50 points towards it is held at 0. A pull
    // of 150 towards the existing drawer lies within its 280 and passes unchanged.
    EXPECT_EQ(leftOnly->roundedOriginXForDrawerConstriants(-50), 0);
    EXPECT_EQ(leftOnly->roundedOriginXForDrawerConstriants(150), 150);
}

TEST_F(DrawerControllerTest, PullingPastTheDrawerWidthStretchesByTheSquareRootLaw) {
    auto drawer = DrawerController::initWithCenterViewController(screen("首页"), screen("左"), screen("右"));
    drawer->view();
    // Centre 320 wide, drawers 280: overshoot at most 4, linear for the first 3 points.
    struct Case {
        double x, expected;
    };
    // Worked from the 280 edge: 1 and 2.9 points past it are kept as they are, 10 points past give
    // 3, 120 give 5 and 4720 give 6. Past the linear part the results are whole points that grow
    // ever more slowly, and the negative cases mirror this for the right drawer.
    for (const Case& c : {Case{281, 281}, Case{282.9, 282.9}, Case{290, 283}, Case{400, 285}, Case{5000, 286},
                          Case{-281, -281}, Case{-290, -283}, Case{-5000, -286}}) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(drawer->roundedOriginXForDrawerConstriants(c.x), c.expected);
    }
    // With stretching off, the origin stops dead at the drawer's width on either side.
    drawer->shouldStretchDrawer = false;
    EXPECT_EQ(drawer->roundedOriginXForDrawerConstriants(400), 280);
    EXPECT_EQ(drawer->roundedOriginXForDrawerConstriants(-400), -280);
}

TEST_F(DrawerControllerTest, ReleasedPanDecidesByDirectionWhenFastAndByHalfwayWhenSlow) {
    struct Case {
        DrawerSide side;
        double centreX, velocity;
        DrawerSide expected;
    };
    // Half of the drawer is 140 points. At speed 300 the direction wins: 100 moving outwards opens
    // although it is short of half, and 250 moving inwards closes although it is nearly open. At
    // 150 or less the position wins, even against the direction: 100 closes and 200 stays open.
    // The right side is the same with the signs turned round.
    const Case cases[] = {
        {DrawerSide::Left, 100, 300, DrawerSide::Left},     {DrawerSide::Left, 250, -300, DrawerSide::None},
        {DrawerSide::Left, 100, 150, DrawerSide::None},     {DrawerSide::Left, 200, -150, DrawerSide::Left},
        {DrawerSide::Right, -100, -300, DrawerSide::Right}, {DrawerSide::Right, -250, 300, DrawerSide::None},
        {DrawerSide::Right, -100, 0, DrawerSide::None},     {DrawerSide::Right, -200, 0, DrawerSide::Right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.centreX) + " at " + std::to_string(c.velocity));
        // A new drawer for each case, so that the side left open by one case cannot affect the
        // next.
        auto drawer = DrawerController::initWithCenterViewController(screen("首页"), screen("左"), screen("右"));
        showInWindow(drawer);
        std::optional<bool> opened;
        // The side has to be open before the pan is finished, because with no open side the
        // request is refused, as the end of this test shows.
        drawer->openDrawerSide(c.side, false, [&](bool finished) { opened = finished; });
        ASSERT_EQ(waitFor(opened), true);
        // Puts the centre where a finger would have left it. The offset is the target less the
        // present origin: from 280 to 100 it is -180.
        drawer->centerContainerView()->setFrame(drawer->centerContainerView()->frame().offsetBy(
            c.centreX - drawer->centerContainerView()->frame().minX(), 0));
        std::optional<bool> done;
        drawer->finishAnimationForPanGestureWithXVelocity(c.velocity, [&](bool finished) { done = finished; });
        EXPECT_EQ(waitFor(done), true);
        EXPECT_EQ(drawer->openSide(), c.expected);
    }
    auto closedDrawer = DrawerController::initWithCenterViewController(screen("首页"), screen("左"), nullptr);
    std::optional<bool> nothing;
    // Even a fast pan has nothing to finish when no side is open, so the completion reports false
    // before the call returns.
    closedDrawer->finishAnimationForPanGestureWithXVelocity(900, [&](bool finished) { nothing = finished; });
    EXPECT_EQ(nothing, false);
}

TEST_F(DrawerControllerTest, BouncePreviewShowsTheDrawerAndLeavesTheCentreClosed) {
    auto left = screen("左");
    auto drawer = DrawerController::initWithCenterViewController(screen("首页"), left, nullptr);
    showInWindow(drawer);
    std::optional<bool> noDrawer;
    drawer->bouncePreviewForDrawerSide(DrawerSide::Right, [&](bool finished) { noDrawer = finished; });
    EXPECT_EQ(noDrawer, false);

    log.clear();
    std::optional<bool> bounced;
    drawer->bouncePreviewForDrawerSide(DrawerSide::Left, [&](bool finished) { bounced = finished; });
    // The animation must be on the layer as soon as the call returns. The test stops here if it is
    // missing, rather than waiting for a bounce that did not start.
    ASSERT_TRUE(drawer->centerContainerView()->layer()->animationForKey("bouncing"));
    EXPECT_EQ(waitFor(bounced), true);
    EXPECT_EQ(drawer->openSide(), DrawerSide::None);
    EXPECT_EQ(drawer->centerContainerView()->frame().minX(), 0);
    // The drawer gets a full pair of appearance and disappearance calls although openSide ends as
    // None, so a screen that loads data on appearing does so for a preview too.
    EXPECT_EQ(log, (Log{"左 willAppear", "左 didAppear", "左 willDisappear", "左 didDisappear"}));
}

TEST_F(DrawerControllerTest, StatusBarBackgroundShowsOnlyFromSystemSevenOn) {
    struct Case {
        const char* version;
        bool shown;
    };
    for (const Case& c : {Case{"6.1.3", false}, Case{"7.0", true}, Case{"9.3", true}}) {
        SCOPED_TRACE(c.version);
        // The version is a setting of the whole process and is set before the drawer is created.
        // The old value is kept and put back at the end of the pass; the checks between are
        // EXPECT, not ASSERT, so a failed one does not skip that.
        std::string previous = DeviceSettings::setSystemVersion(c.version);
        auto drawer = DrawerController::initWithCenterViewController(screen("首页"), nullptr, nullptr);
        showInWindow(drawer);
        drawer->setShowsStatusBarBackgroundView(true);
        // The request to show the bar is the same in each case, but on 6.1.3 the getter still
        // answers false.
        EXPECT_EQ(drawer->showsStatusBarBackgroundView(), c.shown);
        EXPECT_EQ(drawer->dummyStatusBarView()->isHidden(), !c.shown);
        // The bar takes the top 20 points, leaving 548 of the 568 for the container. Without it
        // the container fills the screen.
        EXPECT_EQ(drawer->childControllerContainerView()->frame(),
                  c.shown ? Rect(0, 20, 320, 548) : Rect(0, 0, 320, 568));
        EXPECT_EQ(drawer->dummyStatusBarView()->backgroundColor(), Color::blackColor());
        DeviceSettings::setSystemVersion(previous);
    }
}

TEST_F(DrawerControllerTest, CentreSwapWithCloseAnimationAppearsAroundTheClose) {
    auto left = screen("左");
    auto drawer = DrawerController::initWithCenterViewController(screen("首页"), left, nullptr);
    showInWindow(drawer);
    std::optional<bool> opened;
    drawer->openDrawerSide(DrawerSide::Left, false, [&](bool finished) { opened = finished; });
    ASSERT_EQ(waitFor(opened), true);
    log.clear();

    std::optional<bool> swapped;
    drawer->setCenterViewControllerWithCloseAnimation(screen("交易"), true, [&](bool finished) {
        log.push_back("completion");
        swapped = finished;
    });
    // State right after the call, before the loop runs: the new centre has begun to appear and the
    // drawer to disappear, but neither is finished. The old centre gets no disappearance calls on
    // this path, unlike in the plain swap.
    EXPECT_EQ(log, (Log{"首页 didMoveToNoParent", "交易 willAppear", "左 willDisappear"}));
    EXPECT_EQ(waitFor(swapped), true);
    // The rest follows once the close has ended. The completion comes last, so its code can rely
    // on the new centre having appeared and been told of its parent.
    EXPECT_EQ(log, (Log{"首页 didMoveToNoParent", "交易 willAppear", "左 willDisappear", "左 didDisappear",
                        "交易 didAppear", "交易 didMoveToParent", "completion"}));
    EXPECT_EQ(drawer->openSide(), DrawerSide::None);

    // With nothing open the new centre appears at once and the completion answers NO.
    log.clear();
    std::optional<bool> nothingToClose;
    drawer->setCenterViewControllerWithCloseAnimation(screen("设置"), true,
                                                      [&](bool finished) { nothingToClose = finished; });
    EXPECT_EQ(nothingToClose, false);
    EXPECT_EQ(log, (Log{"交易 didMoveToNoParent", "设置 willAppear", "设置 didAppear", "设置 didMoveToParent"}));
}

TEST_F(DrawerControllerTest, OpenDrawerLetsTouchesReachTheCentreByInteractionMode) {
    auto nav = std::make_shared<NavigationController>(screen("首页"));
    auto drawer = DrawerController::initWithCenterViewController(nav, screen("左"), nullptr);
    showInWindow(drawer);
    auto centre = drawer->centerContainerView();
    // The bar's centre is converted into the container's coordinates because hitTest is asked of
    // the container.
    Point onBar = centre->convertPointFrom(nav->navigationBar()->bounds().center(), nav->navigationBar().get());
    Point inContent{160, 300};
    // With the drawer closed the content takes touches, so a miss further down comes from the open
    // drawer and the mode.
    EXPECT_TRUE(centre->hitTest(inContent, nullptr));

    std::optional<bool> opened;
    drawer->openDrawerSide(DrawerSide::Left, false, [&](bool finished) { opened = finished; });
    ASSERT_EQ(waitFor(opened), true);
    struct Case {
        pos::CenterInteractionMode mode;
        bool bar, content;
    };
    for (const Case& c :
         {Case{pos::CenterInteractionMode::NavigationBarOnly, true, false},
          Case{pos::CenterInteractionMode::Full, true, true}, Case{pos::CenterInteractionMode::None, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The mode is changed while the drawer is already open, so it has to take effect without
        // closing and opening again.
        drawer->setCenterHiddenInteractionMode(c.mode);
        EXPECT_EQ(centre->hitTest(onBar, nullptr) != nullptr, c.bar);
        EXPECT_EQ(centre->hitTest(inContent, nullptr) != nullptr, c.content);
    }
}

TEST_F(DrawerControllerTest, SlideBlocksMoveTheDrawerInFromItsHiddenEdge) {
    auto left = screen("左");
    auto right = screen("右");
    auto drawer = DrawerController::initWithCenterViewController(screen("首页"), left, right);
    drawer->view();
    struct Case {
        double factor, percent, leftShift;
    };
    // The shift is the drawer's width divided by the factor, times the part still closed. Factor 2
    // at 0.5 gives 280 / 2 * 0.5 = 70 points, to the left for the left drawer and to the right for
    // the right one. Each call sets the transform anew, since the cases run on the same views and
    // do not add up.
    for (const Case& c : {Case{1, 0, -280}, Case{1, 0.5, -140}, Case{1, 1, 0}, Case{2, 0, -140}, Case{2, 0.5, -70}}) {
        SCOPED_TRACE(std::to_string(c.factor) + " " + std::to_string(c.percent));
        auto block = pos::DrawerVisualState::parallaxVisualStateBlockWithParallaxFactor(c.factor);
        block(*drawer, DrawerSide::Left, c.percent);
        block(*drawer, DrawerSide::Right, c.percent);
        EXPECT_DOUBLE_EQ(left->view()->layer()->transform3D().m41, c.leftShift);
        EXPECT_DOUBLE_EQ(right->view()->layer()->transform3D().m41, -c.leftShift);
    }
    // Fully open, the swinging door lies flat exactly where the drawer belongs.
    left->view()->setFrame(pos::dr_visibleDrawerFrame(*left));
    pos::DrawerVisualState::swingingDoorVisualStateBlock()(*drawer, DrawerSide::Left, 1.0);
    Rect frame = left->view()->frame();
    // The frame is worked out through the layer's transform, so a tiny rounding error is allowed.
    EXPECT_NEAR(frame.minX(), 0, 1e-9);
    EXPECT_NEAR(frame.width(), 280, 1e-9);
    // The reset must leave no transform behind, or the drawer would stay shifted or turned when it
    // is next laid out.
    drawer->resetDrawerVisualStateForDrawerSide(DrawerSide::Left);
    EXPECT_TRUE(left->view()->layer()->transform3D().isIdentity());
}

TEST_F(DrawerControllerTest, FullCloseSwapSlidesTheOldCentreOutAndTheNewOneIn) {
    auto left = screen("左");
    auto drawer = DrawerController::initWithCenterViewController(screen("首页"), left, nullptr);
    showInWindow(drawer);
    std::optional<bool> opened;
    drawer->openDrawerSide(DrawerSide::Left, false, [&](bool finished) { opened = finished; });
    ASSERT_EQ(waitFor(opened), true);
    log.clear();

    std::optional<bool> swapped;
    drawer->setCenterViewControllerWithFullCloseAnimation(screen("交易"), true, [&](bool finished) {
        log.push_back("completion");
        swapped = finished;
    });
    // First the old centre slides off the far edge while the drawer widens to the full width.
    EXPECT_EQ(drawer->centerContainerView()->frame().minX(), 320);
    // Read straight after the call: the frames already hold the end values of the first stage, 320
    // being the full width of the screen.
    EXPECT_EQ(left->view()->frame().width(), 320);
    EXPECT_EQ(waitFor(swapped), true);
    // Here the old centre does get its disappearance calls, and they are complete before the new
    // centre starts. The drawer's own disappearance spans the new centre's arrival, and the
    // completion is again last.
    EXPECT_EQ(log,
              (Log{"首页 willDisappear", "首页 didMoveToNoParent", "首页 didDisappear", "交易 willAppear",
                   "左 willDisappear", "交易 didAppear", "交易 didMoveToParent", "左 didDisappear", "completion"}));
    EXPECT_EQ(drawer->openSide(), DrawerSide::None);
    EXPECT_EQ(drawer->centerContainerView()->frame(), drawer->childControllerContainerView()->bounds());
    // The drawer was widened to 320 for the first stage and must be back at 280, or its next
    // opening would start from the wrong width.
    EXPECT_EQ(left->view()->frame(), Rect(0, 0, 280, 568));
    EXPECT_FALSE(drawer->isAnimatingDrawer());
}
