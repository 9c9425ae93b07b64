// A double click on a navigation bar's button, put into the desktop window's event queue as a
// mouse puts it, under a virtual display (skipped when none starts): the first click moves the
// stack (back, a push, a new root) or presents a stack over it, and the next screen's buttons
// show at once; the
// second click, 100 ms later, lands while the screens still slide and acts on nothing, nor does
// a desktop key typed then. Once the slide is over a click reaches the new screen's button.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/DesktopClicks.h"
#include "tests/support/RealTimeWait.h"
#include "tests/support/VirtualDisplay.h"

using namespace platform;

namespace {

using testsupport::click;
using testsupport::pointOfText;

// The slide runs this many times slower than in the app, so that a click 100 ms after the
// first surely falls inside it on a loaded machine. Nothing else is timed.
constexpr double kSlideStretch = 4;
constexpr auto kSlideSecondClick = std::chrono::milliseconds(100);
constexpr auto kSlideBound = std::chrono::seconds(10);

enum class BarMove { Back, Push, RootSwap, Present };

struct BarMoveCase {
    BarMove move;
    const char* name;
};

class NavigationSlideClicksTest : public ::testing::TestWithParam<BarMoveCase> {
protected:
    void SetUp() override {
        if (!test::useSharedVirtualDisplay()) GTEST_SKIP() << "Xvfb could not start";
        if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
        Application::shared().reset();
        desktop = DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
        navigation = std::make_shared<NavigationController>(screen("产品"));
        window = std::make_shared<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }

    void TearDown() override {
        Clock::setTimeScale(1);
        if (navigation) navigation->finishTransition();
        desktop.reset();
        Application::shared().reset();
    }

    // A screen with that title and a key answering "7" that counts its presses.
    std::shared_ptr<ViewController> screen(const std::string& title) {
        auto shown = std::make_shared<ViewController>();
        shown->setTitle(title);
        auto key = std::make_shared<Button>(Rect(40, 300, 80, 50));
        key->setTitle("7");
        key->keyEquivalent = "7";
        key->addTarget(nullptr, [this](Control&) { ++keyPresses; }, TouchUpInside);
        shown->view()->addSubview(key);
        return shown;
    }

    // Gives the screen a right bar button that counts its presses and then does `then`.
    void addBarButton(ViewController& shown, const std::string& title, std::function<void()> then) {
        shown.navigationItem()->setRightBarButtonItem(
            BarButtonItem::withTitle(title, BarButtonItemStyle::Plain, [this, title, then](BarButtonItem&) {
                ++barPresses[title];
                if (then) then();
            }));
    }

    static bool waitFor(const std::function<bool()>& predicate) { return testsupport::runUntilReal(predicate, kSlideBound); }

    // Sets the stack up for the move; returns the title of the bar button the first click
    // presses and the one that stands in its place once the move has begun.
    std::pair<std::string, std::string> arrange(BarMove move) {
        auto root = navigation->topViewController();
        switch (move) {
            case BarMove::Back:
                navigation->pushViewController(screen("付款人信息"), false);
                navigation->pushViewController(screen("确认"), false);
                return {"‹ 付款人信息", "‹ 产品"};
            case BarMove::Push: {
                auto next = screen("付款人信息");
                addBarButton(*next, "历史付款人", [this] { navigation->pushViewController(screen("历史"), true); });
                addBarButton(*root, "对公转账", [this, next] { navigation->pushViewController(next, true); });
                return {"对公转账", "历史付款人"};
            }
            case BarMove::Present: {
                auto next = screen("付款人信息");
                addBarButton(*next, "历史付款人", nullptr);
                auto sheet = std::make_shared<NavigationController>(next);
                std::weak_ptr<ViewController> presenter = root;
                addBarButton(*root, "对公转账", [presenter, sheet] {
                    if (auto shown = presenter.lock()) shown->presentViewController(sheet, true);
                });
                return {"对公转账", "历史付款人"};
            }
            case BarMove::RootSwap: {
                auto logIn = screen("用户");
                addBarButton(*logIn, "登录", nullptr);
                addBarButton(*root, "注销", [this, logIn] { navigation->setViewControllers({logIn}, true); });
                return {"注销", "登录"};
            }
        }
        return {};
    }

    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
    std::map<std::string, int> barPresses;
    int keyPresses = 0;
};

}  // namespace

TEST_P(NavigationSlideClicksTest, TheSecondClickAndAKeyDuringTheSlideActOnNothing) {
    const auto titles = arrange(GetParam().move);
    const std::string pressed = titles.first, standsInItsPlace = titles.second;
    window->layoutIfNeeded();
    const auto first = pointOfText(pressed);
    ASSERT_TRUE(first) << pressed << " cannot be clicked";
    const size_t depth = navigation->viewControllers().size();

    Clock::setTimeScale(kSlideStretch);
    const auto firstAt = std::chrono::steady_clock::now();
    click(*desktop, *first);
    ASSERT_TRUE(UIDriver::isTextVisible(standsInItsPlace)) << "the bar did not show the next screen's button at once";
    ASSERT_TRUE(waitFor([&] { return std::chrono::steady_clock::now() >= firstAt + kSlideSecondClick; }));
    ASSERT_GT(AnimationScheduler::main().pendingCount(), 0u) << "the slide had ended before the second click";
    click(*desktop, *first);
    desktop->queueText("7");
    desktop->pumpEvents();
    EXPECT_EQ(barPresses[standsInItsPlace], 0) << "the second click pressed " << standsInItsPlace;
    EXPECT_EQ(keyPresses, 0) << "a key during the slide pressed a key of a screen";

    const size_t expected = GetParam().move == BarMove::Back   ? depth - 1
                            : GetParam().move == BarMove::Push ? depth + 1
                            : GetParam().move == BarMove::Present ? depth
                                                                  : 1;
    EXPECT_EQ(navigation->viewControllers().size(), expected) << "the double click moved the stack twice";
    ASSERT_TRUE(waitFor([&] { return pointOfText(standsInItsPlace).has_value(); }))
        << standsInItsPlace << " could not be clicked 10 s after the slide began";
    Clock::setTimeScale(1);
    if (GetParam().move == BarMove::Back) return;  // a click on the back button would only go back
    click(*desktop, *pointOfText(standsInItsPlace));
    EXPECT_EQ(barPresses[standsInItsPlace], 1) << "a click after the slide did not reach the new screen's button";
}

INSTANTIATE_TEST_SUITE_P(EveryBarMove, NavigationSlideClicksTest,
                         ::testing::Values(BarMoveCase{BarMove::Back, "BackButton"},
                                           BarMoveCase{BarMove::Push, "ButtonThatOpensAScreen"},
                                           BarMoveCase{BarMove::RootSwap, "ButtonThatSwapsTheRoot"},
                                           BarMoveCase{BarMove::Present, "ButtonThatPresentsAScreen"}),
                         [](const ::testing::TestParamInfo<BarMoveCase>& info) { return std::string(info.param.name); });
