// Every overlay kind, dismissed: while it still fades, a tap on the screen's button under it and
// the button's desktop key reach the button at once, and the overlay is not told a second time.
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

using namespace platform;
using pos::QueuedAlertView;

namespace {

enum class FadingKind {
    ModalAlert,
    QueuedAlert,
    SystemAlert,
    SystemActionSheet,
    SheetPicker,
    BusyOverlay,
    Banner,
    SideDrawer
};
enum class Reach { Tap, Key };

struct FadeCase {
    FadingKind kind;
    Reach reach;
    const char* name;
};

class FadeHostDelegate : public ApplicationDelegate {
public:
    std::shared_ptr<Window> mainWindow() const override { return window; }
    std::shared_ptr<Window> window = std::make_shared<Window>();
};

// A finger on the screen: the topmost shown window that has a view under the point takes it.
void tapScreenAt(Point p) {
    auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->isHidden()) continue;
        const Point local{p.x - (*it)->frame().origin.x, p.y - (*it)->frame().origin.y};
        if (!(*it)->hitTest(local, nullptr)) continue;
        (*it)->touchDown(local);
        (*it)->touchUp(local);
        return;
    }
}

class OverlayFadeTest : public ::testing::TestWithParam<FadeCase> {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.05);
        delegate = std::make_shared<FadeHostDelegate>();
        Application::shared().setDelegate(delegate);
        screen = std::make_shared<ViewController>();
        button = std::make_shared<Button>(Rect(20, 200, 280, 44), ButtonType::System);
        button->setTitle("下一步", StateNormal);
        button->keyEquivalent = "\r";
        button->addTarget(
            this, [this](Control&) { ++buttonTaps; }, TouchUpInside);
        screen->view()->addSubview(button);
        delegate->window->setRootViewController(screen);
        delegate->window->makeKeyAndVisible();
    }

    void TearDown() override {
        testsupport::runUntilReal([&] { return settled(); }, std::chrono::seconds(10));
        widgettest::takeEveryOverlayOff(*screen, std::chrono::seconds(10));
        Application::shared().setDelegate(nullptr);
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    bool settled() const {
        return pos::ModalAlertViewStack::sharedInstance().alertViews().empty() && !QueuedAlertView::isAnimating() &&
               !QueuedAlertView::currentAlertView() && !pos::CompatAlertController::hasVisibleAlertController();
    }

    static bool waitFor(const std::function<bool()>& predicate) {
        return testsupport::runUntilReal(predicate, std::chrono::seconds(10));
    }

    // Raises the overlay, waits until it is up and returns what dismisses it.
    std::function<void()> raise(FadingKind kind) {
        switch (kind) {
            case FadingKind::ModalAlert: {
                auto alert = pos::ModalAlertView::showAlertWithTitle(
                    "意见反馈发送失败", "请稍后再试", std::string("好"), [this](bool, long) { ++reports; });
                EXPECT_TRUE(waitFor([&] { return alert->isVisible() && alert->view()->window(); }));
                return [alert] { alert->dismissAlertView(); };
            }
            case FadingKind::QueuedAlert: {
                auto prompt = QueuedAlertView::initWithTitle("撤销交易信息", "请输入管理员密码", "取消");
                prompt->didDismissHandler = [this](QueuedAlertView&) { ++reports; };
                prompt->show();
                EXPECT_TRUE(waitFor([&] { return prompt->isVisible() && !QueuedAlertView::isAnimating(); }));
                return [prompt] { prompt->dismiss(); };
            }
            case FadingKind::SystemAlert: return raiseSystemAlert(pos::CompatAlertController::Alert);
            case FadingKind::SystemActionSheet: return raiseSystemAlert(pos::CompatAlertController::ActionSheet);
            case FadingKind::SheetPicker: {
                auto picker = pos::SheetStringPicker::showPickerWithTitle(
                    std::string("选择类型"), pos::SheetStringPicker::rowsFromStrings({"血常规", "尿常规"}), 0,
                    [this](pos::SheetStringPicker&, int64_t, const std::any&) { ++reports; },
                    [this](pos::SheetStringPicker&) { ++reports; }, std::monostate{});
                EXPECT_TRUE(waitFor([&] { return picker->toolbar && picker->toolbar->window(); }));
                std::weak_ptr<pos::SheetStringPicker> weak = picker;
                return [weak] {
                    if (auto shown = weak.lock()) shown->dismissPicker();
                };
            }
            case FadingKind::BusyOverlay:
                pos::ProgressOverlayCustom::show("正在撤销");
                EXPECT_FALSE(pos::ProgressOverlay::allHUDsForView(delegate->window).empty());
                return [] { pos::ProgressOverlayCustom::hide(); };
            case FadingKind::Banner: {
                auto banner = pos::AlertBanner::alertBannerForView(screen->view(), pos::AlertBannerStyleNotify,
                                                                   pos::AlertBannerPositionTop, std::string("新消息"));
                banner->secondsToShow = 0;
                banner->setFrame(button->frame());
                banner->show();
                EXPECT_TRUE(waitFor([&] { return banner->state == pos::AlertBannerStateVisible; }));
                return [banner] { banner->hide(); };
            }
            case FadingKind::SideDrawer: {
                // The screen is the drawer's centre; the open drawer sets it aside and a tap on it closes the drawer.
                auto drawer = pos::DrawerController::initWithCenterViewController(
                    screen, std::make_shared<ViewController>(), nullptr);
                drawer->closeDrawerGestureModeMask = pos::CloseDrawerGestureModeTapCenterView;
                delegate->window->setRootViewController(drawer);
                std::optional<bool> opened;
                drawer->openDrawerSide(pos::DrawerSide::Left, false, [&opened](bool done) { opened = done; });
                EXPECT_TRUE(waitFor([&] { return opened.has_value(); }));
                return [drawer] { drawer->closeDrawerAnimated(true, nullptr); };
            }
        }
        return {};
    }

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

    std::shared_ptr<FadeHostDelegate> delegate;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> button;
    int buttonTaps = 0;
    int reports = 0;
};

}  // namespace

TEST_P(OverlayFadeTest, ADismissedOverlayLetsTheNextTapAndKeyThroughAtOnce) {
    const FadeCase c = GetParam();
    auto dismiss = raise(c.kind);
    ASSERT_TRUE(dismiss);
    const int reportsOnDismissal = [&] {
        dismiss();
        return reports;
    }();
    if (c.reach == Reach::Tap) {
        const Point centre = button->convertPointTo(button->bounds().center(), nullptr);
        tapScreenAt(centre);
    } else {
        EXPECT_TRUE(DesktopWindow::tapKeyEquivalent("\r")) << "the key reached no control";
    }
    EXPECT_EQ(buttonTaps, 1) << "the fading overlay took what was meant for the screen under it";
    EXPECT_EQ(reports, reportsOnDismissal) << "the fading overlay was told again";
}

INSTANTIATE_TEST_SUITE_P(EveryOverlayKind, OverlayFadeTest,
                         ::testing::Values(FadeCase{FadingKind::ModalAlert, Reach::Tap, "ModalAlertTap"},
                                           FadeCase{FadingKind::ModalAlert, Reach::Key, "ModalAlertKey"},
                                           FadeCase{FadingKind::QueuedAlert, Reach::Tap, "QueuedAlertTap"},
                                           FadeCase{FadingKind::QueuedAlert, Reach::Key, "QueuedAlertKey"},
                                           FadeCase{FadingKind::SystemAlert, Reach::Tap, "SystemAlertTap"},
                                           FadeCase{FadingKind::SystemAlert, Reach::Key, "SystemAlertKey"},
                                           FadeCase{FadingKind::SystemActionSheet, Reach::Tap, "SystemActionSheetTap"},
                                           FadeCase{FadingKind::SystemActionSheet, Reach::Key, "SystemActionSheetKey"},
                                           FadeCase{FadingKind::SheetPicker, Reach::Tap, "SheetPickerTap"},
                                           FadeCase{FadingKind::SheetPicker, Reach::Key, "SheetPickerKey"},
                                           FadeCase{FadingKind::BusyOverlay, Reach::Tap, "BusyOverlayTap"},
                                           FadeCase{FadingKind::BusyOverlay, Reach::Key, "BusyOverlayKey"},
                                           FadeCase{FadingKind::Banner, Reach::Tap, "BannerTap"},
                                           FadeCase{FadingKind::Banner, Reach::Key, "BannerKey"},
                                           FadeCase{FadingKind::SideDrawer, Reach::Tap, "SideDrawerTap"},
                                           FadeCase{FadingKind::SideDrawer, Reach::Key, "SideDrawerKey"}),
                         [](const ::testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.name); });
