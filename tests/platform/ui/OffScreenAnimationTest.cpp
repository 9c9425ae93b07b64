// A view that animates by a timer of its own (the frames of an image view, the spokes of the
// busy indicator) turns only while it can be seen: taken out of its window, covered by a
// pushed screen, under an opaque view that covers it whole or in a hidden window it lets the
// main loop sleep, and it goes on when it is shown again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

std::shared_ptr<Image> plainImage(const Color& color) {
    auto context = GraphicsContext::makeImageContext({10, 10}, true, 1);
    context->setFillColor(color);
    context->fillRect(Rect(0, 0, 10, 10));
    return context->makeImage();
}

// A screen whose picture plays two frames and whose spinner turns, both from the start.
class AnimatedScreen : public ViewController {
public:
    void viewDidLoad() override {
        picture = std::make_shared<ImageView>(Rect(20, 100, 10, 10));
        picture->animationImages = {plainImage(Color::redColor()), plainImage(Color::blueColor())};
        picture->animationDuration = 0.5;
        view()->addSubview(picture);
        picture->startAnimating();
        spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
        spinner->setFrame(Rect(40, 100, 20, 20));  // clear of the bars stacked over the screen
        view()->addSubview(spinner);
        spinner->startAnimating();
    }
    std::shared_ptr<ImageView> picture;
    std::shared_ptr<ActivityIndicatorView> spinner;
};

class OffScreenAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.05);
        screen = std::make_shared<AnimatedScreen>();
        navigation = std::make_shared<NavigationController>(screen);
        window = std::make_shared<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    // Both animations have moved on from where they stand now.
    bool bothTurn() {
        const auto frame = screen->picture->displayedImage();
        const int step = screen->spinner->step();
        return RunLoop::main()->runUntil(
            [&] { return screen->picture->displayedImage() != frame && screen->spinner->step() != step; }, seconds(60));
    }
    // Work already due runs first; then, for a while, no timer or other work wakes the loop.
    static bool mainLoopSleeps() {
        while (RunLoop::main()->runOnce(Duration::zero())) {
        }
        return !RunLoop::main()->runOnce(seconds(10));  // half a real second at this scale
    }

public:
    // The card-wait panel of a form: opaque, over the whole screen.
    std::shared_ptr<View> panel = [] {
        auto view = std::make_shared<View>(Rect(0, 0, 320, 568));
        view->setBackgroundColor(Color::rgb255(245, 245, 245));
        return view;
    }();
    std::shared_ptr<Window> cover;
    std::shared_ptr<AnimatedScreen> screen;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(OffScreenAnimationTest, AViewOffScreenLetsTheMainLoopSleepAndTurnsAgainOnceShown) {
    const struct {
        const char* how;
        std::function<void(OffScreenAnimationTest&)> hide;
        std::function<void(OffScreenAnimationTest&)> show;
    } cases[] = {
        {"covered by a pushed screen",
         [](OffScreenAnimationTest& t) { t.navigation->pushViewController(std::make_shared<ViewController>(), false); },
         [](OffScreenAnimationTest& t) { t.navigation->popViewController(false); }},
        {"covered whole by an opaque panel raised over the screen",
         [](OffScreenAnimationTest& t) { t.screen->view()->addSubview(t.panel); },
         [](OffScreenAnimationTest& t) { t.panel->setHidden(true); }},
        {"under a window whose opaque view covers it",
         [](OffScreenAnimationTest& t) {
             t.cover = std::make_shared<Window>();
             t.cover->windowLevel = Window::levelAlert;
             t.cover->addSubview(std::make_shared<View>(Rect(0, 80, 320, 100)));
             t.cover->subviews().front()->setBackgroundColor(Color::whiteColor());
             t.cover->setHidden(false);
         },
         [](OffScreenAnimationTest& t) { t.cover->setHidden(true); }},
        {"in a hidden window", [](OffScreenAnimationTest& t) { t.window->setHidden(true); },
         [](OffScreenAnimationTest& t) { t.window->setHidden(false); }},
        {"taken out of its window",
         [](OffScreenAnimationTest& t) {
             t.screen->picture->removeFromSuperview();
             t.screen->spinner->removeFromSuperview();
         },
         [](OffScreenAnimationTest& t) {
             t.screen->view()->addSubview(t.screen->picture);
             t.screen->view()->addSubview(t.screen->spinner);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(bothTurn()) << "on screen";
        c.hide(*this);
        navigation->finishTransition();
        ASSERT_FALSE(screen->picture->isVisibleOnScreen());
        EXPECT_TRUE(screen->picture->isAnimating());
        EXPECT_TRUE(screen->spinner->isAnimating());
        EXPECT_TRUE(mainLoopSleeps());
        c.show(*this);
        navigation->finishTransition();
        window->layoutIfNeeded();
        EXPECT_TRUE(screen->picture->isVisibleOnScreen());
        EXPECT_TRUE(bothTurn()) << "shown again";
    }
}

// What lets the animation be seen keeps it turning: a dimming veil over the screen, an opaque
// panel over part of it only.
TEST_F(OffScreenAnimationTest, AViewSeenThroughAVeilOrBesideAPanelTurns) {
    auto veil = std::make_shared<View>(Rect(0, 0, 320, 568));
    veil->setBackgroundColor(Color::white(0, 0.5));
    screen->view()->addSubview(veil);
    auto part = std::make_shared<View>(Rect(0, 0, 320, 105));  // over the top of the picture only
    part->setBackgroundColor(Color::whiteColor());
    screen->view()->addSubview(part);
    EXPECT_TRUE(screen->picture->isVisibleOnScreen());
    EXPECT_TRUE(bothTurn());
    EXPECT_TRUE(bothTurn());
}

// Stopped off screen, an animation stays stopped when its view comes back.
TEST_F(OffScreenAnimationTest, AnAnimationStoppedOffScreenStaysStoppedOnScreen) {
    window->setHidden(true);
    screen->picture->stopAnimating();
    screen->spinner->stopAnimating();
    window->setHidden(false);
    EXPECT_FALSE(screen->picture->isAnimating());
    EXPECT_FALSE(screen->spinner->isAnimating());
    EXPECT_TRUE(mainLoopSleeps());
}
