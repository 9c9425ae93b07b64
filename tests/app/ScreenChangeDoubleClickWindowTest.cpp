// A double click on a button that changes the screen without the stack's own slide (a trade's
// 确认交易 and 返回重签 going back, the password settings' 返回), put into the desktop window's
// event queue under a virtual display (skipped when none starts): the screen coming in owns the
// second click until it stands, so the click does not press what lies under the button there;
// once it stands, it takes a click.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ModifyPsw.h"
#include "app/OtherScenes.h"
#include "app/ScreenSwitch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/DesktopClicks.h"
#include "tests/support/DesktopWindowSession.h"
#include "ui/trade/BackTransition.h"

using namespace platform;
using testsupport::click;
using testsupport::pointOfText;

namespace {

// The change runs this many times slower than in the app, so that the second click, 100 ms
// after the first, surely falls inside it on a loaded machine. Nothing else is timed.
constexpr double kChangeStretch = 4;
constexpr auto kSecondClick = std::chrono::milliseconds(100);
constexpr auto kChangeBound = std::chrono::seconds(20);

enum class Change { PopToRoot, PopTop, SettingsBack };

struct ChangeCase {
    Change change;
    const char* button;
    const char* name;
};

// A screen whose one button, placed where a person clicks twice, leaves it as the case says.
class LeavingScreen : public ViewController {
public:
    explicit LeavingScreen(Change change) : change_(change) {}
    void viewDidLoad() override {
        auto button = std::make_shared<Button>(Screen::main().bounds());
        button->setTitle("离开");
        std::weak_ptr<ViewController> weak = shared();
        const Change change = change_;
        button->addTarget(
            this,
            [weak, change](Control&) {
                auto self = weak.lock();
                auto* navigation = self ? self->navigationController() : nullptr;
                if (!navigation) return;
                if (change == Change::PopToRoot) pos::BackTransition::popToRoot(*navigation);
                else pos::BackTransition::popTop(*navigation);
            },
            TouchUpInside);
        view()->addSubview(button);
    }

private:
    Change change_;
};

class ScreenChangeDoubleClickWindowTest : public ::testing::TestWithParam<ChangeCase> {
protected:
    void SetUp() override {
        if (const auto why = testsupport::whyNoDesktopWindow()) GTEST_SKIP() << *why;
        Application::shared().reset();
        Clock::setTimeScale(1);
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        desktop = DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
        // The screen the change comes back to: its whole face answers a click.
        auto root = std::make_shared<ViewController>();
        beneath = std::make_shared<Button>(Screen::main().bounds());
        beneath->addTarget(
            this, [this](Control&) { ++clicksBeneath; }, TouchUpInside);
        root->view()->addSubview(beneath);
        navigation = std::make_shared<NavigationController>(root);
        navigation->setNavigationBarHidden(true, false);
        window = std::make_shared<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        Clock::setTimeScale(1);
        if (auto* responder = Responder::firstResponder()) responder->resignFirstResponder();
        desktop.reset();
        window.reset();
        navigation.reset();
        Application::shared().reset();
    }

    bool waitFor(const std::function<bool()>& predicate) {
        return testsupport::waitTakingEvents(*desktop, predicate, kChangeBound);
    }
    // The screen the case leaves, pushed over the root.
    void pushLeavingScreen(Change change) {
        std::shared_ptr<ViewController> screen;
        if (change == Change::SettingsBack) {
            pos::OtherScenes::registerAll();
            screen = Storyboard::named("Other")->instantiateViewController(pos::ModifyPsw::kScene);
        } else {
            screen = std::make_shared<LeavingScreen>(change);
        }
        ASSERT_TRUE(screen);
        navigation->pushViewController(screen, false);
        if (auto* responder = Responder::firstResponder()) responder->resignFirstResponder();
    }

    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<Window> window;
    std::shared_ptr<Button> beneath;
    int clicksBeneath = 0;
};

}  // namespace

TEST_P(ScreenChangeDoubleClickWindowTest, TheSecondClickGoesNowhereAndTheScreenTakesClicksOnceItStands) {
    ASSERT_NO_FATAL_FAILURE(pushLeavingScreen(GetParam().change));
    const auto leaving = navigation->topViewController();
    std::optional<Point> where;
    ASSERT_TRUE(waitFor([&] { return (where = pointOfText(GetParam().button)).has_value(); }))
        << GetParam().button << " cannot be clicked";

    Clock::setTimeScale(kChangeStretch);
    const auto first = std::chrono::steady_clock::now();
    click(*desktop, *where);
    ASSERT_NE(navigation->topViewController(), leaving) << GetParam().button << " did not change the screen";
    ASSERT_TRUE(waitFor([&] { return std::chrono::steady_clock::now() >= first + kSecondClick; }));
    ASSERT_FALSE(navigation->view()->layer()->animationKeys().empty()) << "the change had ended before the second click";
    click(*desktop, *where);
    EXPECT_EQ(clicksBeneath, 0) << "the second click pressed the screen coming in";

    ASSERT_TRUE(waitFor([&] { return navigation->view()->layer()->animationKeys().empty(); }));
    Clock::setTimeScale(1);
    ASSERT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*beneath).has_value(); }));
    click(*desktop, *where);
    EXPECT_EQ(clicksBeneath, 1) << "a click once the screen stood did not reach it";
}

INSTANTIATE_TEST_SUITE_P(
    EveryChangeWithoutTheStacksSlide, ScreenChangeDoubleClickWindowTest,
    ::testing::Values(ChangeCase{Change::PopToRoot, "离开", "ResultConfirmGoesToTheRoot"},
                      ChangeCase{Change::PopTop, "离开", "SignatureCheckGoesBackOne"},
                      ChangeCase{Change::SettingsBack, "返回", "PasswordSettingsBack"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });
