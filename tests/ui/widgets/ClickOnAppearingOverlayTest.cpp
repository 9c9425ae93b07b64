// A double click whose first click opens an overlay (an answer that comes within the click gap),
// put into the desktop window's event queue as a mouse puts it, under a virtual display (skipped
// when none starts): the second click lands on the overlay while it still comes in and goes
// nowhere (it neither closes the overlay nor presses its button, nor reaches the screen under
// it); once the overlay is in, a click on it closes it, and once it is gone the screen takes a
// click again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/ui/widgets/support/OverlayTeardown.h"
#include "tests/ui/widgets/support/WindowHostDelegate.h"
#include "ui/widgets/CompatAlertAction.h"
#include "ui/widgets/CompatAlertController.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"
#include "ui/widgets/PopoverListView.h"
#include "ui/widgets/QueuedAlertView.h"

using namespace platform;
using pos::QueuedAlertView;

namespace {

// Entrances run this many times slower than in the app, so that a second click 80 ms after the
// first surely falls inside them on a loaded machine. Nothing else is timed.
constexpr double kEntranceStretch = 4;
constexpr auto kSecondClickAfter = std::chrono::milliseconds(80);
constexpr auto kOpeningBound = std::chrono::seconds(10);

enum class Opened { ModalAlert, ModalAlertBackground, ManagerPrompt, SystemAlert, SheetPicker, Chooser };

struct OpenedCase {
    Opened overlay;
    const char* name;
};

class ClickOnAppearingOverlayTest : public ::testing::TestWithParam<OpenedCase> {
protected:
    void SetUp() override {
        if (!test::useSharedVirtualDisplay()) GTEST_SKIP() << "Xvfb could not start";
        if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
        Application::shared().reset();
        Clock::setTimeScale(kEntranceStretch);
        desktop = DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
        delegate = std::make_shared<widgettest::WindowHostDelegate>();
        Application::shared().setDelegate(delegate);
        screen = std::make_shared<ViewController>();
        // The whole screen is the button whose click opens the overlay.
        control = std::make_shared<Button>(screen->view()->bounds());
        control->addTarget(
            this,
            [this](Control&) {
                if (++clicksBeneath == 1) open();
            },
            TouchUpInside);
        screen->view()->addSubview(control);
        delegate->window->setRootViewController(screen);
        delegate->window->makeKeyAndVisible();
    }

    void TearDown() override {
        Clock::setTimeScale(0.05);
        if (screen) {
            testsupport::runUntilReal([&] { return DesktopWindow::touchPointOf(*control).has_value(); }, kOpeningBound);
            widgettest::takeEveryOverlayOff(*screen, kOpeningBound);
            Application::shared().setDelegate(nullptr);
        }
        desktop.reset();
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    static bool waitFor(const std::function<bool()>& predicate) { return testsupport::runUntilReal(predicate, kOpeningBound); }

    void click(Point p) {
        desktop->queueMouse(DesktopWindow::MouseAction::Press, p);
        desktop->queueMouse(DesktopWindow::MouseAction::Release, p);
        desktop->pumpEvents();
    }

    // Where the view's centre stands on the shown screen, whether a touch there reaches it or not.
    static std::optional<Point> centreOf(const std::string& text) {
        for (const auto& view : UIDriver::findAllByText(text)) {
            Window* window = view->window();
            if (!window || window->isHidden()) continue;
            return DesktopWindow::windowOrigin(*window, DesktopWindow::screenSize()) +
                   view->convertPointTo(view->bounds().center(), nullptr);
        }
        return std::nullopt;
    }

    void open() {
        auto count = closings;
        switch (GetParam().overlay) {
            case Opened::ModalAlert:
            case Opened::ModalAlertBackground:
                pos::ModalAlertView::showAlertWithTitle("密码修改成功,请重新登录!", "", std::string("好"),
                                                        [count](bool, long) { ++*count; });
                break;
            case Opened::ManagerPrompt: {
                auto prompt = QueuedAlertView::initWithTitle("撤销交易信息", "请输入管理员密码", "取消");
                prompt->didDismissHandler = [count](QueuedAlertView&) { ++*count; };
                prompt->show();
                break;
            }
            case Opened::SystemAlert: {
                auto alert = pos::CompatAlertController::alertControllerWithTitle("", "密码错误",
                                                                                  pos::CompatAlertController::Alert);
                alert->addAction(pos::CompatAlertAction::actionWithTitle("好", [count](auto&) { ++*count; }));
                alert->showWithSender(nullptr, screen, true);
                break;
            }
            case Opened::SheetPicker:
                picker = pos::SheetStringPicker::showPickerWithTitle(
                    std::string("选择类型"), pos::SheetStringPicker::rowsFromStrings({"血常规", "尿常规"}), 0,
                    [count](pos::SheetStringPicker&, int64_t, const std::any&) { ++*count; },
                    [count](pos::SheetStringPicker&) { ++*count; }, std::monostate{});
                break;
            case Opened::Chooser:
                chooser = pos::PopoverListView::initWithFrame(Rect(0, 0, 260, 200));
                chooser->show();
                break;
        }
    }

    // Where a click closes the overlay once it is in.
    std::optional<Point> closer() const {
        switch (GetParam().overlay) {
            case Opened::ModalAlert:
            case Opened::SystemAlert: return centreOf("好");
            case Opened::ManagerPrompt: return centreOf("取消");
            case Opened::SheetPicker: return centreOf("完成");
            case Opened::ModalAlertBackground:
            case Opened::Chooser: return firstClick;  // the dimmed surround closes them, as the first click fell
        }
        return std::nullopt;
    }

    bool closed() const {
        if (GetParam().overlay == Opened::Chooser) return chooser && chooser->isLeaving();
        return *closings > 0;
    }

    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<widgettest::WindowHostDelegate> delegate;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> control;
    std::shared_ptr<pos::SheetStringPicker> picker;
    std::shared_ptr<pos::PopoverListView> chooser;
    // Above every overlay's panel, on what dims the screen around it.
    Point firstClick{Screen::main().bounds().midX(), 20};
    int clicksBeneath = 0;
    // Counted apart from the fixture: an overlay left over from a failed case may still report.
    std::shared_ptr<int> closings = std::make_shared<int>(0);
};

}  // namespace

TEST_P(ClickOnAppearingOverlayTest, TheSecondClickOfTheClickThatOpenedItGoesNowhere) {
    const auto first = std::chrono::steady_clock::now();
    click(firstClick);
    ASSERT_EQ(clicksBeneath, 1) << "the first click did not reach the screen";
    const std::optional<Point> where = closer();
    ASSERT_TRUE(where) << "the overlay did not open";
    ASSERT_TRUE(waitFor([&] { return std::chrono::steady_clock::now() >= first + kSecondClickAfter; }));
    ASSERT_GT(AnimationScheduler::main().pendingCount(), 0u) << "the overlay was in before the second click";
    click(*where);
    EXPECT_FALSE(closed()) << "the second click closed the overlay its first click opened";
    EXPECT_EQ(clicksBeneath, 1) << "the second click reached the screen under the overlay";

    ASSERT_TRUE(waitFor([] { return AnimationScheduler::main().pendingCount() == 0; }));
    // On the surround, away from the double click, so that it is not taken for a third click.
    click(*where == firstClick ? firstClick + Point{-40, 0} : *where);
    EXPECT_TRUE(waitFor([&] { return closed(); })) << "a click on the overlay once it was in did not close it";
    ASSERT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*control).has_value(); }))
        << "the overlay still covered the screen 10 s after it was closed";
    click(firstClick);
    EXPECT_EQ(clicksBeneath, 2) << "the first click after the overlay was gone did not reach the screen";
}

INSTANTIATE_TEST_SUITE_P(
    EveryOverlayOpenedByAClick, ClickOnAppearingOverlayTest,
    ::testing::Values(OpenedCase{Opened::ModalAlert, "ModalAlertButton"},
                      OpenedCase{Opened::ModalAlertBackground, "ModalAlertDimmedBackground"},
                      OpenedCase{Opened::ManagerPrompt, "ManagerPromptButton"},
                      OpenedCase{Opened::SystemAlert, "SystemAlertButton"},
                      OpenedCase{Opened::SheetPicker, "SheetPickerDoneButton"},
                      OpenedCase{Opened::Chooser, "ChooserDimmedSurround"}),
    [](const ::testing::TestParamInfo<OpenedCase>& info) { return std::string(info.param.name); });
