// A double click on what closes an overlay, put into the desktop window's event queue as a
// mouse puts it, under a virtual display (skipped when none starts): the second click, 50, 100
// or 150 ms after the first, lands while the overlay fades or slides away and changes nothing
// on the screen under it (the keypad's amount, a trade, a slip); a desktop key in that time
// reaches the screen at once, and the first click after the overlay is gone reaches it too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/PhoneCallPrompt.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/DesktopClicks.h"
#include "tests/support/RealTimeWait.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/ui/widgets/support/OverlayTeardown.h"
#include "tests/ui/widgets/support/WindowHostDelegate.h"
#include "ui/widgets/CompatAlertAction.h"
#include "ui/widgets/CompatAlertController.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"
#include "ui/widgets/PopoverListView.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/widgets/QueuedAlertView.h"

using namespace platform;
using pos::QueuedAlertView;

namespace {

using testsupport::click;
using testsupport::pointOfText;

// The fades and slides run this many times slower than in the app, so that a click 150 ms
// after the first surely falls inside them on a loaded machine. Nothing else is timed.
constexpr double kFadeStretch = 4;
// While an overlay comes up nothing is clicked: its entrance runs quickly.
constexpr double kQuickEntrance = 0.05;
constexpr auto kBound = std::chrono::seconds(10);

enum class Overlay {
    ModalAlert,
    ManagerPrompt,
    SystemAlert,
    CallPrompt,
    SheetPicker,
    Chooser,
    BusyOverlay,
    SideDrawer
};
// What the screen under the overlay does when clicked.
enum class Beneath { Keypad, Trade, Print };

struct DoubleClickCase {
    Overlay overlay;
    Beneath beneath;
    int secondClickAfterMs;
    const char* name;
};

// What the overlay reports for the click that closes it (the busy overlay closes by itself, the
// chooser here has no delegate, the drawer reports nothing).
int reportsOfClosing(Overlay overlay) {
    switch (overlay) {
        case Overlay::ModalAlert:
        case Overlay::ManagerPrompt:
        case Overlay::SystemAlert:
        case Overlay::SheetPicker: return 1;
        default: return 0;
    }
}

class DoubleClickOnClosingOverlayTest : public ::testing::TestWithParam<DoubleClickCase> {
protected:
    void SetUp() override {
        if (!test::useSharedVirtualDisplay()) GTEST_SKIP() << "Xvfb could not start";
        if (!DesktopWindow::displayAvailable()) GTEST_SKIP() << "no SDL video on the virtual display";
        Application::shared().reset();
        Clock::setTimeScale(kQuickEntrance);
        desktop = DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
        delegate = std::make_shared<widgettest::WindowHostDelegate>();
        Application::shared().setDelegate(delegate);
        screen = std::make_shared<ViewController>();
        // The whole screen answers a click, so any click the overlay lets through shows.
        control = std::make_shared<Button>(screen->view()->bounds());
        control->keyEquivalent = "7";
        control->addTarget(
            this, [this](Control&) { act(); }, TouchUpInside);
        screen->view()->addSubview(control);
        delegate->window->setRootViewController(screen);
        delegate->window->makeKeyAndVisible();
    }

    void TearDown() override {
        Clock::setTimeScale(kQuickEntrance);
        if (screen) {
            if (pos::ProgressOverlay::allHUDsForView(delegate->window).size() > 0) pos::ProgressOverlayCustom::hide();
            testsupport::runUntilReal([&] { return DesktopWindow::touchPointOf(*control).has_value(); }, kBound);
            widgettest::takeEveryOverlayOff(*screen, kBound);
            Application::shared().setDelegate(nullptr);
        }
        desktop.reset();
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    void act() {
        switch (GetParam().beneath) {
            case Beneath::Keypad: amount += "9"; break;
            case Beneath::Trade: ++trades; break;
            case Beneath::Print: ++slips; break;
        }
    }
    std::string beneathState() const {
        return "amount " + amount + ", trades " + std::to_string(trades) + ", slips " + std::to_string(slips);
    }

    static bool waitFor(const std::function<bool()>& predicate) { return testsupport::runUntilReal(predicate, kBound); }

    // Raises the overlay and waits until it is up. Returns where a click closes it, or none for
    // the busy overlay, which `closeByWork` closes as its work ends.
    std::optional<Point> raise(Overlay overlay) {
        const Rect bounds = Screen::main().bounds();
        switch (overlay) {
            case Overlay::ModalAlert: {
                pos::ModalAlertView::showAlertWithTitle("意见反馈发送失败", "请稍后再试", std::string("好"),
                                                        [reported = reported](bool, long) { ++*reported; });
                EXPECT_TRUE(waitFor([] { return pointOfText("好").has_value(); }));
                return pointOfText("好");
            }
            case Overlay::ManagerPrompt: {
                auto prompt = QueuedAlertView::initWithTitle("撤销交易信息", "请输入管理员密码", "取消");
                prompt->didDismissHandler = [reported = reported](QueuedAlertView&) { ++*reported; };
                prompt->show();
                EXPECT_TRUE(waitFor([] { return !QueuedAlertView::isAnimating() && pointOfText("取消").has_value(); }));
                return pointOfText("取消");
            }
            case Overlay::SystemAlert: {
                auto alert = pos::CompatAlertController::alertControllerWithTitle("", "密码错误",
                                                                                  pos::CompatAlertController::Alert);
                alert->addAction(
                    pos::CompatAlertAction::actionWithTitle("好", [reported = reported](auto&) { ++*reported; }));
                alert->showWithSender(nullptr, screen, true);
                EXPECT_TRUE(waitFor([] { return pointOfText("好").has_value(); }));
                return pointOfText("好");
            }
            case Overlay::CallPrompt: {
                // The alert in a window of its own that a telephone link raises.
                EXPECT_TRUE(Application::shared().openURL("tel:95588"));
                EXPECT_TRUE(waitFor([] { return pointOfText(PhoneCallPrompt::kCancelTitle).has_value(); }));
                return pointOfText(PhoneCallPrompt::kCancelTitle);
            }
            case Overlay::SheetPicker: {
                picker = pos::SheetStringPicker::showPickerWithTitle(
                    std::string("选择类型"), pos::SheetStringPicker::rowsFromStrings({"血常规", "尿常规"}), 0,
                    [reported = reported](pos::SheetStringPicker&, int64_t, const std::any&) { ++*reported; },
                    [reported = reported](pos::SheetStringPicker&) { ++*reported; }, std::monostate{});
                EXPECT_TRUE(waitFor([] { return pointOfText("完成").has_value(); }));
                return pointOfText("完成");
            }
            case Overlay::Chooser: {
                chooser = pos::PopoverListView::initWithFrame(Rect(0, 0, 260, 200));
                chooser->show();
                // The dim surround above the list closes it.
                EXPECT_TRUE(waitFor([&] {
                    return chooser->window() && !DesktopWindow::touchPointOf(*control) &&
                           !chooser->overlayView()->isAppearing();
                }));
                return Point{bounds.midX(), 20};
            }
            case Overlay::BusyOverlay:
                pos::ProgressOverlayCustom::show("正在撤销");
                EXPECT_FALSE(pos::ProgressOverlay::allHUDsForView(delegate->window).empty());
                return std::nullopt;
            case Overlay::SideDrawer: {
                drawer = pos::DrawerController::initWithCenterViewController(screen, std::make_shared<ViewController>(),
                                                                             nullptr);
                drawer->closeDrawerGestureModeMask = pos::CloseDrawerGestureModeTapCenterView;
                delegate->window->setRootViewController(drawer);
                std::optional<bool> opened;
                drawer->openDrawerSide(pos::DrawerSide::Left, false, [&opened](bool done) { opened = done; });
                EXPECT_TRUE(waitFor([&] { return opened.has_value(); }));
                // The centre's edge that the open drawer leaves in sight closes it.
                return Point{bounds.maxX() - 10, bounds.midY()};
            }
        }
        return std::nullopt;
    }

    std::unique_ptr<DesktopWindow> desktop;
    std::shared_ptr<widgettest::WindowHostDelegate> delegate;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> control;
    std::shared_ptr<pos::SheetStringPicker> picker;
    std::shared_ptr<pos::PopoverListView> chooser;
    std::shared_ptr<pos::DrawerController> drawer;
    std::string amount = "12.00";
    int trades = 0;
    int slips = 0;
    // Counted apart from the fixture: an overlay left over from a failed case may still report.
    std::shared_ptr<int> reported = std::make_shared<int>(0);
};

}  // namespace

TEST_P(DoubleClickOnClosingOverlayTest, TheSecondClickChangesNothingUnderTheClosingOverlay) {
    const DoubleClickCase c = GetParam();
    const std::optional<Point> closer = raise(c.overlay);
    ASSERT_FALSE(HasFailure()) << "the overlay did not come up";
    const Rect bounds = Screen::main().bounds();
    const Point where = closer.value_or(bounds.center());
    const std::string before = beneathState();

    Clock::setTimeScale(kFadeStretch);
    const auto first = std::chrono::steady_clock::now();
    if (closer)
        click(*desktop, *closer);
    else
        pos::ProgressOverlayCustom::hide();
    const auto second = first + std::chrono::milliseconds(c.secondClickAfterMs);
    ASSERT_TRUE(waitFor([&] { return std::chrono::steady_clock::now() >= second; }));
    ASSERT_GT(AnimationScheduler::main().pendingCount(), 0u) << "the overlay's fade had ended before the second click";
    click(*desktop, where);
    EXPECT_EQ(beneathState(), before) << "the second click reached the screen under the closing overlay";

    desktop->queueText("7");
    desktop->pumpEvents();
    const std::string afterKey = beneathState();
    EXPECT_NE(afterKey, before) << "a key during the fade did not reach the screen that will be on top";

    ASSERT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*control).has_value(); }))
        << "the overlay still covered the screen 10 s after it was closed";
    click(*desktop, where);
    EXPECT_NE(beneathState(), afterKey) << "the first click after the overlay was gone did not reach the screen";
    EXPECT_EQ(*reported, reportsOfClosing(c.overlay)) << "the overlay reported other than the one click that closed it";
}

INSTANTIATE_TEST_SUITE_P(
    EveryOverlayAtEachSecondClick, DoubleClickOnClosingOverlayTest,
    ::testing::Values(DoubleClickCase{Overlay::ModalAlert, Beneath::Keypad, 50, "ModalAlertOverKeypadAt50ms"},
                      DoubleClickCase{Overlay::ModalAlert, Beneath::Keypad, 100, "ModalAlertOverKeypadAt100ms"},
                      DoubleClickCase{Overlay::ModalAlert, Beneath::Keypad, 150, "ModalAlertOverKeypadAt150ms"},
                      DoubleClickCase{Overlay::ManagerPrompt, Beneath::Print, 50, "ManagerPromptOverPrintAt50ms"},
                      DoubleClickCase{Overlay::ManagerPrompt, Beneath::Print, 100, "ManagerPromptOverPrintAt100ms"},
                      DoubleClickCase{Overlay::ManagerPrompt, Beneath::Print, 150, "ManagerPromptOverPrintAt150ms"},
                      DoubleClickCase{Overlay::SystemAlert, Beneath::Print, 50, "SystemAlertOverPrintAt50ms"},
                      DoubleClickCase{Overlay::SystemAlert, Beneath::Print, 100, "SystemAlertOverPrintAt100ms"},
                      DoubleClickCase{Overlay::SystemAlert, Beneath::Print, 150, "SystemAlertOverPrintAt150ms"},
                      DoubleClickCase{Overlay::CallPrompt, Beneath::Trade, 50, "CallPromptOverTradeAt50ms"},
                      DoubleClickCase{Overlay::CallPrompt, Beneath::Trade, 100, "CallPromptOverTradeAt100ms"},
                      DoubleClickCase{Overlay::CallPrompt, Beneath::Trade, 150, "CallPromptOverTradeAt150ms"},
                      DoubleClickCase{Overlay::SheetPicker, Beneath::Keypad, 50, "SheetPickerOverKeypadAt50ms"},
                      DoubleClickCase{Overlay::SheetPicker, Beneath::Keypad, 100, "SheetPickerOverKeypadAt100ms"},
                      DoubleClickCase{Overlay::SheetPicker, Beneath::Keypad, 150, "SheetPickerOverKeypadAt150ms"},
                      DoubleClickCase{Overlay::Chooser, Beneath::Trade, 50, "ChooserOverTradeAt50ms"},
                      DoubleClickCase{Overlay::Chooser, Beneath::Trade, 100, "ChooserOverTradeAt100ms"},
                      DoubleClickCase{Overlay::Chooser, Beneath::Trade, 150, "ChooserOverTradeAt150ms"},
                      DoubleClickCase{Overlay::BusyOverlay, Beneath::Trade, 50, "BusyOverlayOverTradeAt50ms"},
                      DoubleClickCase{Overlay::BusyOverlay, Beneath::Trade, 100, "BusyOverlayOverTradeAt100ms"},
                      DoubleClickCase{Overlay::BusyOverlay, Beneath::Trade, 150, "BusyOverlayOverTradeAt150ms"},
                      DoubleClickCase{Overlay::SideDrawer, Beneath::Trade, 50, "SideDrawerOverTradeAt50ms"},
                      DoubleClickCase{Overlay::SideDrawer, Beneath::Trade, 100, "SideDrawerOverTradeAt100ms"},
                      DoubleClickCase{Overlay::SideDrawer, Beneath::Trade, 150, "SideDrawerOverTradeAt150ms"}),
    [](const ::testing::TestParamInfo<DoubleClickCase>& info) { return std::string(info.param.name); });
