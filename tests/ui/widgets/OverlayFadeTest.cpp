// Every overlay kind, dismissed: while it still fades or slides away it keeps every touch off
// the screen's button under it and does nothing with it (the overlay is not told a second
// time), while the button's desktop key reaches the button at once; once the overlay is gone a
// tap reaches the button again.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "tests/ui/widgets/support/OverlayTeardown.h"
#include "tests/ui/widgets/support/WindowHostDelegate.h"
#include "ui/widgets/AlertBanner.h"
#include "ui/widgets/CompatAlertAction.h"
#include "ui/widgets/CompatAlertController.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/widgets/QueuedAlertView.h"
#include "ui/widgets/SideMenuViewController.h"

using namespace platform;
using pos::QueuedAlertView;

namespace {

// Raises each kind of overlay above a screen with one button, dismisses it, and checks where
// touches and the Return key go during the closing animation and after it. raise() brings up the
// overlay for the test's parameter and hands back a closure that dismisses it. The test runs that
// closure and then follows two counters, one for the button underneath and one for the overlay's
// own callbacks. The clock runs fast while the overlay comes up and slow while it leaves, so that
// the checks fall inside the animation.
enum class FadingKind {
    ModalAlert,
    QueuedAlert,
    SystemAlert,
    SystemActionSheet,
    SheetPicker,
    BusyOverlay,
    Banner,
    SideDrawer,
    SideMenu
};
// The name becomes the last part of the test's name, so it has to be unique and made of characters
// that gtest accepts there.
struct FadeCase {
    FadingKind kind;
    const char* name;
};

// Time scale while an overlay closes: durations last four times their normal length, against a
// twentieth of it during set-up.
constexpr double kFadeStretch = 4;

// A finger on the screen: the topmost shown window that has a view under the point takes it.
void tapScreenAt(Point p) {
    // Walked from the back, because the last window in the list is the topmost.
    auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->isHidden()) continue;
        const Point local{p.x - (*it)->frame().origin.x, p.y - (*it)->frame().origin.y};
        // A window with no view under the point lets the touch fall through to the next one below.
        if (!(*it)->hitTest(local, nullptr)) continue;
        (*it)->touchDown(local);
        (*it)->touchUp(local);
        // One window takes the touch, even if its view then ignores it; going on would hand the
        // same tap to the screen underneath as well.
        return;
    }
}

class OverlayFadeTest : public ::testing::TestWithParam<FadeCase> {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.05);
        delegate = std::make_shared<widgettest::WindowHostDelegate>();
        Application::shared().setDelegate(delegate);
        screen = std::make_shared<ViewController>();
        button = std::make_shared<Button>(Rect(20, 200, 280, 44), ButtonType::System);
        button->setTitle("下一步", StateNormal);
        // The Return key, which the test sends while the overlay closes.
        button->keyEquivalent = "\r";
        // Counts finger taps and key presses alike, so the test tells them apart by the order in
        // which it makes them.
        button->addTarget(
            this, [this](Control&) { ++buttonTaps; }, TouchUpInside);
        screen->view()->addSubview(button);
        delegate->window->setRootViewController(screen);
        delegate->window->makeKeyAndVisible();
    }

    void TearDown() override {
        // The result is ignored on purpose of order alone: after a time-out the next call still
        // takes the overlays off. That has to happen before the fixture goes, since the overlays'
        // callbacks capture it to count reports.
        testsupport::runUntilReal([&] { return settled(); }, std::chrono::seconds(10));
        widgettest::takeEveryOverlayOff(*screen, std::chrono::seconds(10));
        Application::shared().setDelegate(nullptr);
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    // Asks the shared state of the three alert kinds only; the other overlays are left to
    // takeEveryOverlayOff().
    bool settled() const {
        return pos::ModalAlertViewStack::sharedInstance().alertViews().empty() && !QueuedAlertView::isAnimating() &&
               !QueuedAlertView::currentAlertView() && !pos::CompatAlertController::hasVisibleAlertController();
    }

    static bool waitFor(const std::function<bool()>& predicate) {
        // Real seconds, so the limit stays 10 s whether the clock is shortened or stretched.
        return testsupport::runUntilReal(predicate, std::chrono::seconds(10));
    }

    // Raises the overlay, waits until it is up and returns what dismisses it.
    std::function<void()> raise(FadingKind kind) {
        switch (kind) {
            case FadingKind::ModalAlert: {
                auto alert = pos::ModalAlertView::showAlertWithTitle(
                    "意见反馈发送失败", "请稍后再试", std::string("好"), [this](bool, long) { ++reports; });
                // EXPECT and not ASSERT here and below: a fatal gtest assertion can only stand in
                // a function returning void, and this one returns the closure.
                EXPECT_TRUE(waitFor([&] { return alert->isVisible() && alert->view()->window(); }));
                return [alert] { alert->dismissAlertView(); };
            }
            case FadingKind::QueuedAlert: {
                auto prompt = QueuedAlertView::initWithTitle("撤销交易信息", "请输入管理员密码", "取消");
                prompt->didDismissHandler = [this](QueuedAlertView&) { ++reports; };
                prompt->show();
                // Waits for the end of the entry animation too, so that the dismissal does not
                // meet an alert still coming in.
                EXPECT_TRUE(waitFor([&] { return prompt->isVisible() && !QueuedAlertView::isAnimating(); }));
                return [prompt] { prompt->dismiss(); };
            }
            case FadingKind::SystemAlert: return raiseSystemAlert(pos::CompatAlertController::Alert);
            case FadingKind::SystemActionSheet: return raiseSystemAlert(pos::CompatAlertController::ActionSheet);
            case FadingKind::SheetPicker: {
                // Both the picked and the cancelled callback count, so a report by either way is
                // noticed.
                auto picker = pos::SheetStringPicker::showPickerWithTitle(
                    std::string("选择类型"), pos::SheetStringPicker::rowsFromStrings({"血常规", "尿常规"}), 0,
                    [this](pos::SheetStringPicker&, int64_t, const std::any&) { ++reports; },
                    [this](pos::SheetStringPicker&) { ++reports; }, std::monostate{});
                EXPECT_TRUE(waitFor([&] { return picker->toolbar && picker->toolbar->window(); }));
                std::weak_ptr<pos::SheetStringPicker> weak = picker;
                // The closure holds the picker weakly: it does not prolong the picker's life and
                // does nothing once the picker has gone.
                return [weak] {
                    if (auto shown = weak.lock()) shown->dismissPicker();
                };
            }
            case FadingKind::BusyOverlay:
                pos::ProgressOverlayCustom::show("正在撤销");
                // show() is given no view; the overlay is looked for on the delegate's window.
                EXPECT_FALSE(pos::ProgressOverlay::allHUDsForView(delegate->window).empty());
                return [] { pos::ProgressOverlayCustom::hide(); };
            case FadingKind::Banner: {
                auto banner = pos::AlertBanner::alertBannerForView(screen->view(), pos::AlertBannerStyleNotify,
                                                                   pos::AlertBannerPositionTop, std::string("新消息"));
                banner->secondsToShow = 0;
                banner->show();
                EXPECT_TRUE(waitFor([&] { return banner->state == pos::AlertBannerStateVisible; }));
                // A banner at the top would not cover the button at y 200..244, and the tap would
                // miss it. It is moved onto the button once it is fully visible.
                banner->setFrame(button->frame());
                // The banners' manager starts the slide away on a later turn of the loop.
                return [banner] {
                    banner->hide();
                    EXPECT_TRUE(waitFor([&] { return banner->state == pos::AlertBannerStateHiding; }));
                };
            }
            case FadingKind::SideMenu: {
                // The screen is the side menu's main screen; the open menu sets it aside and a tap on it closes the
                // menu.
                auto side =
                    pos::SideMenuViewController::initWithMenuViewController(std::make_shared<ViewController>(), screen);
                // The menu controller takes the screen's place as root and holds the screen inside
                // it, so the button stays in the same window.
                delegate->window->setRootViewController(side);
                side->openMenuAnimated(false, nullptr);
                EXPECT_TRUE(side->isOpen());
                return [side] { side->closeMenuAnimated(true, nullptr); };
            }
            case FadingKind::SideDrawer: {
                // The screen is the drawer's centre; the open drawer sets it aside and a tap on it closes the drawer.
                auto drawer = pos::DrawerController::initWithCenterViewController(
                    screen, std::make_shared<ViewController>(), nullptr);
                // Turns on closing by a tap on the centre, so that the drawer has a touch it could
                // act on while it closes.
                drawer->closeDrawerGestureModeMask = pos::CloseDrawerGestureModeTapCenterView;
                delegate->window->setRootViewController(drawer);
                // Empty until the completion runs, which keeps "not called yet" apart from a call
                // with false.
                std::optional<bool> opened;
                drawer->openDrawerSide(pos::DrawerSide::Left, false, [&opened](bool done) { opened = done; });
                EXPECT_TRUE(waitFor([&] { return opened.has_value(); }));
                return [drawer] { drawer->closeDrawerAnimated(true, nullptr); };
            }
        }
        // An empty function for a kind without a case; the test stops on it before dismissing
        // anything.
        return {};
    }

    // Serves both the alert and the action sheet, which differ only in the style. Each of the two
    // actions counts a report, so a tap that lands on either during the fade shows up.
    std::function<void()> raiseSystemAlert(int style) {
        auto alert = pos::CompatAlertController::alertControllerWithTitle("", "打印机缺纸，请添加打印纸", style);
        alert->addAction(pos::CompatAlertAction::actionWithTitle("取消打印", [this](auto&) { ++reports; }));
        alert->addAction(pos::CompatAlertAction::actionWithTitle("重新打印", [this](auto&) { ++reports; }));
        alert->showWithSender(nullptr, screen, true);
        EXPECT_TRUE(waitFor([&] { return alert->isVisible(); }));
        std::weak_ptr<pos::CompatAlertController> weak = alert;
        return [weak] {
            if (auto shown = weak.lock()) shown->dismissAnimated(true);
        };
    }

    std::shared_ptr<widgettest::WindowHostDelegate> delegate;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> button;
    int buttonTaps = 0;
    // Stays 0 for the busy overlay, the banner, the side menu and the drawer, which are given no
    // callback that counts; for these the button's counter carries the test.
    int reports = 0;
};

}  // namespace

TEST_P(OverlayFadeTest, AClosingOverlayKeepsTouchesUntilItIsGoneButLetsKeysThrough) {
    auto dismiss = raise(GetParam().kind);
    ASSERT_TRUE(dismiss);
    // Stretched, the fades outlast whatever turn of the loop a dismissal takes to start.
    Clock::setTimeScale(kFadeStretch);
    dismiss();
    // A dismissal may itself report, as the modal alert's completion does, so the count is taken
    // after it and only later reports fail the test.
    const int reportsOnDismissal = reports;
    // Taken once, after the dismissal, so that both taps land on the same spot of the window.
    const Point centre = button->convertPointTo(button->bounds().center(), nullptr);
    tapScreenAt(centre);
    EXPECT_EQ(buttonTaps, 0) << "a tap during the fade reached the screen under the overlay";
    // An empty result means that no touch can reach the button at present; the wait below relies
    // on the same call to tell when the overlay is gone.
    EXPECT_FALSE(DesktopWindow::touchPointOf(*button)) << "the closing overlay no longer covers the button";
    EXPECT_TRUE(DesktopWindow::tapKeyEquivalent("\r")) << "the key reached no control";
    // The tap before left the count at 0, so this one comes from the key alone.
    EXPECT_EQ(buttonTaps, 1) << "the key during the fade did not reach the screen that will be on top";
    EXPECT_EQ(reports, reportsOnDismissal) << "the closing overlay was told again";

    // The clock is still stretched here, so the rest of the fade has to fit into the 10 real
    // seconds.
    ASSERT_TRUE(waitFor([&] { return DesktopWindow::touchPointOf(*button).has_value(); }))
        << "the overlay still covered the button 10 s after its dismissal";
    tapScreenAt(centre);
    // One from the key and one from this tap; a touch held back during the fade and delivered late
    // would make it 3.
    EXPECT_EQ(buttonTaps, 2) << "the first tap after the overlay was gone did not reach the button";
}

// A new overlay kind needs an enumerator, a case in raise() and an entry here; without the entry
// it is never run.
INSTANTIATE_TEST_SUITE_P(
    EveryOverlayKind, OverlayFadeTest,
    ::testing::Values(FadeCase{FadingKind::ModalAlert, "ModalAlert"}, FadeCase{FadingKind::QueuedAlert, "QueuedAlert"},
                      FadeCase{FadingKind::SystemAlert, "SystemAlert"},
                      FadeCase{FadingKind::SystemActionSheet, "SystemActionSheet"},
                      FadeCase{FadingKind::SheetPicker, "SheetPicker"},
                      FadeCase{FadingKind::BusyOverlay, "BusyOverlay"}, FadeCase{FadingKind::Banner, "Banner"},
                      FadeCase{FadingKind::SideDrawer, "SideDrawer"}, FadeCase{FadingKind::SideMenu, "SideMenu"}),
    [](const ::testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.name); });
