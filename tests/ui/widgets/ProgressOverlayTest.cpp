// test-labels: threads
// The progress overlay: its grace and minimum-show timers on the shortened clock, panel
// layout, hiding an overlay never shown, indicator switching, and the finding of overlays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/BarProgressView.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/RoundProgressView.h"

using namespace platform;
using pos::ProgressOverlay;

namespace {

// Counts how often an overlay reports its end, so a test can tell one report from two. The test
// holds it in its own shared_ptr and reads the count after the hide.
class CountingDelegate : public pos::ProgressOverlayDelegate {
public:
    void hudWasHidden(ProgressOverlay&) override { ++hidden; }
    int hidden = 0;
};

class ProgressOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        // The scale applies to the whole process, so TearDown has to set it back to 1 or later
        // tests would run on the shortened clock. At 0.02 one logical second takes 20 real
        // milliseconds.
        Clock::setTimeScale(0.02);
        // The host belongs to no window. Its size gives the numbers used below: a width of 320
        // puts the centre at 160 and, less four margins of 20, limits texts to 240.
        host = std::make_shared<View>(Rect(0, 0, 320, 568));
    }
    void TearDown() override {
        Clock::setTimeScale(1);
        Application::shared().reset();
    }
    // The limit is in real seconds, unlike the delays given to timers. Counted on the shortened
    // clock, 30 seconds would be only 0.6 real ones, too little for a busy machine. A false result
    // means the time ran out, which is why callers assert on it.
    static bool waitUntil(const std::function<bool()>& predicate, double realSeconds = 30) {
        return testsupport::runUntilReal(predicate, seconds(realSeconds));
    }
    // Runs the loop until every timer armed so far to fire within the logical seconds has fired
    // and every animation has ended: a timer armed now for that long has fired (the loop fires
    // due timers earliest first), and none is pending.
    static bool waitPastEverythingArmed(double logicalSeconds) {
        bool fired = false;
        auto marker = Timer::scheduled(
            seconds(logicalSeconds), false, [&](Timer&) { fired = true; }, RunLoop::main());
        // Both conditions are needed: a timer that fires before the marker may start a fade, which
        // is still pending when the marker fires.
        const bool past = waitUntil([&] { return fired && AnimationScheduler::main().pendingCount() == 0; });
        // The marker's block writes to a local by reference. If the wait timed out, the timer is
        // still armed and would write to a dead variable after the return, so it is invalidated on
        // every path.
        marker->invalidate();
        return past;
    }
    std::shared_ptr<View> host;
};

}  // namespace

// Each case shows an overlay with a grace time of one logical second and checks it twice: straight
// after the show, when it must be transparent, and once the grace timer is spent, when only a task
// still running may have made it visible.
TEST_F(ProgressOverlayTest, GraceTimeShowsTheOverlayOnlyWhileTheTaskStillRuns) {
    struct Case {
        const char* name;
        bool withTask;
        bool taskOutlastsGrace;
        bool expectVisible;
    };
    const Case cases[] = {
        {"no task", false, false, false},
        {"task still running", true, true, true},
        {"task ended first", true, false, false},
    };
    for (const auto& c : cases) {
        auto hud = ProgressOverlay::initWithView(host);
        host->addSubview(hud);
        hud->graceTime = 1.0;
        std::promise<void> release;
        // A shared future can be copied, so the task captures its own handle by value while the
        // test keeps the promise that releases it.
        auto released = release.get_future().share();
        std::atomic<bool> ended{false};
        if (c.withTask) {
            // The task has to run off the test's thread. It blocks until the promise is set, and
            // in the case that outlasts the grace time this thread sets it only after the timer
            // has fired, so a task run in place would never return.
            hud->showAnimated(false, [released, &ended] {
                released.wait();
                ended = true;
            });
            if (!c.taskOutlastsGrace) {
                release.set_value();
                // The task's end finishes the overlay by itself, with no call to hide. The grace
                // timer object is still there afterwards, as the checks below read it in this case
                // too.
                ASSERT_TRUE(waitUntil([&] { return hud->isFinished(); })) << c.name;
            }
        } else {
            // A plain show starts the grace timer as well, but with no task in progress the timer
            // finds nothing to show for and the overlay stays transparent.
            hud->show(false);
        }
        ASSERT_TRUE(hud->graceTimer()) << c.name;
        EXPECT_EQ(hud->alpha(), 0) << c.name;  // nothing before the grace time
        // A timer that does not repeat becomes invalid once it is spent, so this wait marks the
        // end of the grace time without counting seconds.
        ASSERT_TRUE(waitUntil([&] { return !hud->graceTimer()->isValid(); })) << c.name;
        EXPECT_EQ(hud->alpha() == 1, c.expectVisible) << c.name;
        EXPECT_EQ(hud->isShowing(), c.expectVisible) << c.name;
        if (c.withTask && c.taskOutlastsGrace) {
            // Released only after the visibility checks, because the end of the task hides the
            // overlay again.
            release.set_value();
            ASSERT_TRUE(waitUntil([&] { return hud->isFinished(); })) << c.name;
            EXPECT_FALSE(hud->taskInProgress);
            EXPECT_EQ(hud->alpha(), 0);
        }
        hud->removeFromSuperview();
    }
}

TEST_F(ProgressOverlayTest, HideWithinTheMinimumShowTimeWaitsForTheRest) {
    struct Case {
        float minShowTime;
        bool finishesAtOnce;
    };
    const Case cases[] = {{0, true}, {2.0f, false}};
    for (const auto& c : cases) {
        auto hud = ProgressOverlay::showHUDAddedTo(host, false);
        // Set after the show and before the hide: the limit counts at the moment of hiding, so an
        // overlay already on screen can still be given one.
        hud->minShowTime = c.minShowTime;
        // Taken just after the show, so the span measured below can come out slightly shorter than
        // the time the overlay itself counts. The tolerance of 0.01 logical seconds covers that.
        const TimePoint shownAt = Clock::now();
        hud->hide(false);
        EXPECT_EQ(hud->isFinished(), c.finishesAtOnce) << c.minShowTime;
        if (c.finishesAtOnce) continue;
        // While the hide waits out the two seconds the overlay stays fully opaque; it does not
        // fade early.
        EXPECT_EQ(hud->alpha(), 1);
        ASSERT_TRUE(waitUntil([&] { return hud->isFinished(); }));
        EXPECT_GE(toSeconds(Clock::now() - shownAt), c.minShowTime - 0.01);
        EXPECT_EQ(hud->alpha(), 0);
    }
    // Past the minimum show time a hide finishes at once.
    auto late = ProgressOverlay::showHUDAddedTo(host, false);
    late->minShowTime = 0.5f;
    const TimePoint shownAt = Clock::now();
    // With 0.6 seconds gone out of a minimum of 0.5 nothing is left to wait for, so the hide below
    // must finish inside the call, without another turn of the loop.
    ASSERT_TRUE(waitUntil([&] { return toSeconds(Clock::now() - shownAt) > 0.6; }));
    late->hide(false);
    EXPECT_TRUE(late->isFinished());
}

// An overlay that was added but never shown has nothing to fade, so even an animated hide finishes
// inside the call. The finish still does all its work: completion block, delegate call and removal
// from the host.
TEST_F(ProgressOverlayTest, HidingAnOverlayNeverShownFinishesAtOnce) {
    for (bool animated : {false, true}) {
        auto hud = ProgressOverlay::initWithView(host);
        host->addSubview(hud);
        auto delegate = std::make_shared<CountingDelegate>();
        hud->delegate = delegate;
        int completions = 0;
        hud->completionBlock = [&] { ++completions; };
        hud->removeFromSuperViewOnHide = true;
        hud->hide(animated);
        EXPECT_TRUE(hud->isFinished());
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(delegate->hidden, 1);
        EXPECT_EQ(hud->superview(), nullptr);
        // The local pointer keeps the overlay alive after its removal. A second hide must not run
        // the block again, or a caller's follow-up work would be done twice.
        hud->hide(animated);  // the completion ran once and is gone
        EXPECT_EQ(completions, 1);
    }
}

TEST_F(ProgressOverlayTest, AnimatedHideFinishesAfterItsAnimation) {
    auto hud = ProgressOverlay::showHUDAddedTo(host, true);
    // The animated show sets the final alpha at once and animates towards it, so 1 is read here
    // before the loop has run.
    EXPECT_EQ(hud->alpha(), 1);
    int completions = 0;
    hud->completionBlock = [&] { ++completions; };
    hud->hide(true);
    // The finish belongs to the end of the fade, not to the call: the completion block and the
    // alpha of 0 are checked only after the wait.
    EXPECT_FALSE(hud->isFinished());
    ASSERT_TRUE(waitUntil([&] { return hud->isFinished(); }));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(hud->superview(), host.get());  // not removed unless asked
}

// The latest show or hide decides, whatever the timers and fades of an earlier one do when they
// end: a show during an animated hide's fade, a hide still waiting out the minimum show time,
// or a delayed hide leaves the overlay shown, over its host, once all of them are over.
TEST_F(ProgressOverlayTest, AShowAfterAHideStillUnderWayKeepsTheOverlayShown) {
    struct Case {
        const char* name;
        // Each case brings its own way to start a hide; the show that follows comes before the
        // loop has run again, so the hide is still under way.
        std::function<void(ProgressOverlay&)> hide;
        bool showAnimated;
    };
    const Case cases[] = {
        {"during the fade of an animated hide", [](ProgressOverlay& o) { o.hide(true); }, false},
        {"during the fade of an animated hide, animated", [](ProgressOverlay& o) { o.hide(true); }, true},
        {"while the hide waits out the minimum show time",
         [](ProgressOverlay& o) {
             // Set once the overlay has appeared. The hide has something to wait for only because
             // less than this half second has passed since the show.
             o.minShowTime = 0.5f;
             o.hide(true);
         },
         true},
        {"before a delayed hide", [](ProgressOverlay& o) { o.hide(true, 0.5); }, false},
    };
    for (const auto& c : cases) {
        auto hud = ProgressOverlay::showHUDAddedTo(host, true);
        // Makes an outdated hide easy to notice: if one still finished, it would take the overlay
        // out of its host as well as make it transparent.
        hud->removeFromSuperViewOnHide = true;
        // Lets the fade-in end first, so that each case meets only its own hide and not a leftover
        // of the first show.
        ASSERT_TRUE(waitUntil([&] { return !hud->isAppearing(); })) << c.name;
        c.hide(*hud);
        hud->show(c.showAnimated);
        // One logical second outlasts the half-second timers the cases arm, and the helper also
        // waits for fades those timers start. Checking sooner could pass before an old hide had
        // its chance to act.
        ASSERT_TRUE(waitPastEverythingArmed(1)) << c.name;
        EXPECT_EQ(hud->superview(), host.get()) << c.name;
        EXPECT_EQ(hud->alpha(), 1) << c.name;
        EXPECT_FALSE(hud->isLeaving()) << c.name;
        EXPECT_FALSE(hud->isFinished()) << c.name;
        hud->removeFromSuperview();
    }
}

TEST_F(ProgressOverlayTest, PanelSizeFollowsIndicatorAndTexts) {
    auto hud = ProgressOverlay::showHUDAddedTo(host, false);
    hud->layoutIfNeeded();
    const Size spinner = hud->indicator()->bounds().size;
    // The panel is its content plus a margin of 20 on each side, hence 40 in both directions.
    EXPECT_EQ(hud->size(), (Size{spinner.width + 40, spinner.height + 40}));

    hud->setMode(ProgressOverlay::Text);
    hud->layoutIfNeeded();
    // Text mode has no indicator and no text is set yet, so only the margins remain.
    EXPECT_EQ(hud->size(), (Size{40, 40}));
    hud->minSize = {100, 90};
    // minSize is a plain field and does not ask for a new layout, unlike the setters for mode and
    // texts. It is a lower limit: the 40 by 40 panel grows to 100 by 90.
    hud->setNeedsLayout();
    hud->layoutIfNeeded();
    EXPECT_EQ(hud->size(), (Size{100, 90}));
    hud->minSize = {};

    hud->setLabelText("正在处理");
    hud->layoutIfNeeded();
    const Size line = TextLayout::sizeOfLine("正在处理", Font::boldSystemFont(16));
    EXPECT_EQ(hud->size(), (Size{line.width + 40, line.height + 40}));

    // A long details text wraps within the width limit (width − 4 margins) and is centred.
    std::string details;
    // Eighty characters at 12 points come to roughly 960 points on one line, about four times the
    // 240 allowed, so the text has to wrap.
    for (int i = 0; i < 40; ++i) details += "交易";
    hud->setDetailsLabelText(details);
    hud->layoutIfNeeded();
    EXPECT_LE(hud->detailsLabel()->frame().width(), 320 - 80);
    // More than one and a half lines high can only mean at least two lines, without fixing the
    // exact count, which depends on the font.
    EXPECT_GT(hud->detailsLabel()->frame().height(),
              1.5 * TextLayout::sizeOfLine("交易", Font::boldSystemFont(12)).height);
    EXPECT_LE(hud->size().width, 320 - 80 + 40);
    EXPECT_NEAR(hud->detailsLabel()->frame().midX(), 160, 1);
    EXPECT_EQ(hud->detailsLabel()->frame().minY(), hud->label()->frame().maxY() + 4);

    hud->square = true;
    hud->setNeedsLayout();
    hud->layoutIfNeeded();
    EXPECT_EQ(hud->size().width, hud->size().height);
    {
        auto window = std::make_shared<Window>();
        // A view has one superview, so the overlay leaves the host before it joins a window, which
        // the rendering needs.
        hud->removeFromSuperview();
        window->addSubview(hud);
        hud->dimBackground = true;
        window->makeKeyAndVisible();
        EXPECT_TRUE(UIDriver::renderToPNG("widgets_progress_overlay.png", window));
    }
}

// The spinner turns only while its overlay shows: an overlay left hidden on a screen must not
// keep its timer waking the main loop.
TEST_F(ProgressOverlayTest, TheSpinnerTurnsOnlyWhileTheOverlayShows) {
    auto hud = ProgressOverlay::initWithView(host);
    host->addSubview(hud);
    auto spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(spinner);
    EXPECT_FALSE(spinner->isAnimating());
    hud->show(false);
    EXPECT_TRUE(spinner->isAnimating());
    hud->hide(false);
    ASSERT_TRUE(hud->isFinished());
    EXPECT_FALSE(spinner->isAnimating());

    // A spinner the mode brings while the overlay shows turns at once.
    hud->setMode(ProgressOverlay::Determinate);
    hud->show(false);
    hud->setMode(ProgressOverlay::Indeterminate);
    auto next = std::dynamic_pointer_cast<ActivityIndicatorView>(hud->indicator());
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->isAnimating());
    hud->hide(false);
    EXPECT_FALSE(next->isAnimating());
}

// Walks through the modes in an order that matters, since what a switch does depends on the
// indicator already there: the spinner is kept, a bar is rebuilt each time, and a ring is shared
// by the two round modes.
TEST_F(ProgressOverlayTest, IndicatorFollowsTheMode) {
    auto hud = ProgressOverlay::initWithView(host);
    auto spinner = hud->indicator();
    ASSERT_TRUE(std::dynamic_pointer_cast<ActivityIndicatorView>(spinner));
    hud->setMode(ProgressOverlay::Indeterminate);
    EXPECT_EQ(hud->indicator(), spinner);  // 0 to 0 keeps the spinner

    hud->setMode(ProgressOverlay::DeterminateHorizontalBar);
    auto bar = hud->indicator();
    ASSERT_TRUE(std::dynamic_pointer_cast<pos::BarProgressView>(bar));
    hud->setMode(ProgressOverlay::DeterminateHorizontalBar);
    EXPECT_NE(hud->indicator(), bar);  // 2 to 2 builds a new bar
    hud->setProgress(0.25f);
    EXPECT_EQ(std::static_pointer_cast<pos::BarProgressView>(hud->indicator())->progress(), 0.25f);

    hud->setMode(ProgressOverlay::AnnularDeterminate);
    auto ring = std::dynamic_pointer_cast<pos::RoundProgressView>(hud->indicator());
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isAnnular());
    hud->setMode(ProgressOverlay::Determinate);
    EXPECT_EQ(hud->indicator(), ring);  // 3 to 1 keeps the ring as it is
    EXPECT_TRUE(ring->isAnnular());

    auto custom = std::make_shared<View>(Rect(0, 0, 30, 30));
    // The custom view is handed over before the mode that uses it, so the switch finds it and
    // makes it a subview of the overlay.
    hud->setCustomView(custom);
    hud->setMode(ProgressOverlay::CustomView);
    EXPECT_EQ(hud->indicator(), custom);
    EXPECT_EQ(custom->superview(), hud.get());

    hud->setMode(ProgressOverlay::Text);
    EXPECT_EQ(hud->indicator(), nullptr);
    EXPECT_EQ(custom->superview(), nullptr);
    hud->setProgress(0.5f);  // nothing to pass it to
    // With the indicator gone, the title and details labels are the two subviews left.
    EXPECT_EQ(hud->subviews().size(), 2u);
}

TEST_F(ProgressOverlayTest, OverlaysAreFoundAmongTheHostsDirectSubviews) {
    EXPECT_EQ(ProgressOverlay::HUDForView(host), nullptr);
    EXPECT_FALSE(ProgressOverlay::hideHUDForView(host, false));
    auto first = ProgressOverlay::showHUDAddedTo(host, false);
    // Plain views between and after the overlays show that the search goes by type and not by
    // position: the last subview here is not an overlay.
    host->addSubview(std::make_shared<View>());
    auto second = ProgressOverlay::showHUDAddedTo(host, false);
    host->addSubview(std::make_shared<View>());
    EXPECT_EQ(ProgressOverlay::HUDForView(host), second);
    EXPECT_EQ(ProgressOverlay::allHUDsForView(host), (std::vector<std::shared_ptr<ProgressOverlay>>{first, second}));
    // A single hide takes the newest overlay, the same one HUDForView returns, and leaves the
    // older one. The result tells whether there was one to hide, as the false on the empty host
    // shows.
    EXPECT_TRUE(ProgressOverlay::hideHUDForView(host, false));
    EXPECT_EQ(ProgressOverlay::allHUDsForView(host), (std::vector<std::shared_ptr<ProgressOverlay>>{first}));
    EXPECT_EQ(ProgressOverlay::hideAllHUDsForView(host, false), 1u);
    EXPECT_TRUE(ProgressOverlay::allHUDsForView(host).empty());
}

TEST_F(ProgressOverlayTest, OverAWindowTheOverlayTurnsWithTheInterface) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto hud = ProgressOverlay::showHUDAddedTo(window, false);
    EXPECT_EQ(hud->bounds().size, (Size{320, 568}));
    // A second overlay over an ordinary view serves as the contrast: the same turn must not rotate
    // it.
    auto plain = ProgressOverlay::showHUDAddedTo(host, false);

    Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    // The interface and device names are opposite by convention: a device turned left shows its
    // interface in landscape right.
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    ASSERT_TRUE(waitUntil([&] { return hud->bounds().size == Size{568, 320}; }));
    const AffineTransform quarter = AffineTransform::rotation(M_PI / 2);
    // A quarter turn has a = cos 90° and b = sin 90°, that is 0 and 1. The cosine of a rounded π/2
    // is not exactly zero, hence the tolerance.
    EXPECT_NEAR(hud->transform().b, quarter.b, 1e-9);
    EXPECT_NEAR(hud->transform().a, quarter.a, 1e-9);
    EXPECT_EQ(plain->transform(), AffineTransform());  // not over a window: only its frame follows
    EXPECT_EQ(plain->frame(), host->bounds());

    Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
    Device::current().setOrientation(DeviceOrientation::Portrait);
    ASSERT_TRUE(waitUntil([&] { return hud->bounds().size == Size{320, 568}; }));
    EXPECT_EQ(hud->transform(), AffineTransform());
}

// A window whose screen allows only landscape turns its own frame: an overlay over it stands
// upright in that frame whether it came before or after the turn.
TEST_F(ProgressOverlayTest, OverAWindowThatTurnedItselfTheOverlayStaysUpright) {
    struct LandscapeOnly : ViewController {
        unsigned supportedInterfaceOrientations() override { return MaskLandscape; }
    };
    for (const bool beforeTheTurn : {false, true}) {
        SCOPED_TRACE(beforeTheTurn ? "shown before the window turned" : "shown over the turned window");
        // Both passes need a fresh start, or the second would inherit the first one's window and
        // landscape orientation.
        Application::shared().reset();
        auto window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
        std::shared_ptr<ProgressOverlay> hud;
        if (beforeTheTurn) hud = ProgressOverlay::showHUDAddedTo(window, false);
        window->setRootViewController(std::make_shared<LandscapeOnly>());
        // The window takes the landscape size here. The two passes differ only in whether the
        // overlay is created before or after this step.
        window->followInterfaceOrientation();
        ASSERT_EQ(window->bounds().size, (Size{568, 320}));
        if (!beforeTheTurn) hud = ProgressOverlay::showHUDAddedTo(window, false);
        hud->setMode(ProgressOverlay::Text);
        hud->setLabelText("请输入正确手机号!");
        window->layoutIfNeeded();
        // The window's own frame is already 568 by 320, so a quarter turn on top of it would lay
        // the overlay on its side.
        EXPECT_EQ(hud->transform(), AffineTransform());
        EXPECT_EQ(hud->frame(), window->bounds());
        // Measured in the window's coordinates, so a rotation of the overlay would show up as
        // swapped width and height. The expected centre is 568 / 2 = 284.
        const Rect label = hud->label()->convertRectTo(hud->label()->bounds(), window.get());
        EXPECT_GT(label.width(), 2 * label.height()) << "the text reads across the window";
        EXPECT_NEAR(label.midX(), 284, 1);
    }
    Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
}
