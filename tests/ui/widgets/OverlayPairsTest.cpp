// Every pair of the overlays the app shows, raised one over the other in both orders and closed
// in either order, the lower one also closed all the way (its window hidden) before the upper
// one closes: afterwards a finger on the screen reaches the button of the screen underneath
// again, the screen's window has the key, and no overlay still counts as shown. An overlay that takes or hides a
// window another one made leaves an empty window over the screen that swallows every tap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "tests/ui/widgets/support/OverlayTeardown.h"
#include "tests/ui/widgets/support/WindowHostDelegate.h"
#include "ui/widgets/AlertBanner.h"
#include "ui/widgets/CompatAlertAction.h"
#include "ui/widgets/CompatAlertController.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/widgets/QueuedAlertView.h"

using namespace platform;
using pos::QueuedAlertView;

namespace {

enum class Overlay { ModalAlert, QueuedAlert, SystemAlert, SystemActionSheet, SheetPicker, BusyOverlay, Toast, Banner };

const char* nameOf(Overlay overlay) {
    switch (overlay) {
    case Overlay::ModalAlert: return "ModalAlert";
    case Overlay::QueuedAlert: return "QueuedAlert";
    case Overlay::SystemAlert: return "SystemAlert";
    case Overlay::SystemActionSheet: return "SystemActionSheet";
    case Overlay::SheetPicker: return "SheetPicker";
    case Overlay::BusyOverlay: return "BusyOverlay";
    case Overlay::Toast: return "Toast";
    case Overlay::Banner: return "Banner";
    }
    return "?";
}

constexpr Overlay allOverlays[] = {Overlay::ModalAlert,  Overlay::QueuedAlert, Overlay::SystemAlert,
                                   Overlay::SystemActionSheet, Overlay::SheetPicker, Overlay::BusyOverlay,
                                   Overlay::Toast,       Overlay::Banner};

// Which closes first; the lower one either only starts closing (its fade still under way when
// the upper one closes) or has finished closing.
enum class Order { UpperClosesFirst, LowerClosesFirst, LowerClosedFirst };

struct Pair {
    Overlay lower;
    Overlay upper;
    Order order;
};

std::string pairName(const ::testing::TestParamInfo<Pair>& info) {
    const char* order = info.param.order == Order::UpperClosesFirst   ? "_UpperClosesFirst"
                        : info.param.order == Order::LowerClosesFirst ? "_LowerClosesFirst"
                                                                      : "_LowerClosedFirst";
    return std::string(nameOf(info.param.lower)) + "_Under_" + nameOf(info.param.upper) + order;
}

bool isSystemAlert(Overlay overlay) { return overlay == Overlay::SystemAlert || overlay == Overlay::SystemActionSheet; }

// The system alert and action sheet are both presented by the screen, which presents one thing
// at a time: of those two only one is ever up.
std::vector<Pair> everyPair() {
    std::vector<Pair> pairs;
    for (Overlay lower : allOverlays)
        for (Overlay upper : allOverlays)
            if (lower != upper && !(isSystemAlert(lower) && isSystemAlert(upper)))
                for (Order order : {Order::UpperClosesFirst, Order::LowerClosesFirst, Order::LowerClosedFirst})
                    pairs.push_back({lower, upper, order});
    return pairs;
}

// A raised overlay: what closes it by code, the view a finger meets when the overlay is in
// front (none for the toast, which takes no touch), whether a tap on that view closes it, and
// whether it has finished closing (its fade over, its window hidden).
struct Raised {
    std::function<void()> close;
    std::function<std::shared_ptr<View>()> face;
    bool tapCloses = false;
    std::function<bool()> closed;
};

bool offScreen(const std::shared_ptr<View>& view) {
    return !view || !view->window() || view->window()->isHidden() || view->isHidden() || view->alpha() == 0;
}

// What a finger on the screen meets: the topmost visible window with a view under the point.
std::shared_ptr<View> viewUnderFinger(Point p, std::shared_ptr<Window>* taker = nullptr) {
    auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->isHidden()) continue;
        const Point local{p.x - (*it)->frame().origin.x, p.y - (*it)->frame().origin.y};
        if (auto hit = (*it)->hitTest(local, nullptr)) {
            if (taker) *taker = *it;
            return hit;
        }
    }
    return nullptr;
}

Point onScreen(const View& view) {
    const Point inWindow = view.convertPointTo(view.bounds().center(), nullptr);
    const Window* window = view.window();
    return window ? Point{inWindow.x + window->frame().origin.x, inWindow.y + window->frame().origin.y} : inWindow;
}

bool fingerReaches(const std::shared_ptr<View>& view) {
    if (!view || !view->window()) return false;
    auto hit = viewUnderFinger(onScreen(*view));
    // Nothing in an overlay still coming in takes the finger yet.
    return hit && !hit->isWithinAppearing() && (hit == view || hit->isDescendantOf(view.get()) || view->isDescendantOf(hit.get()));
}

void tapScreen(Point p) {
    std::shared_ptr<Window> taker;
    if (!viewUnderFinger(p, &taker)) return;
    const Point local{p.x - taker->frame().origin.x, p.y - taker->frame().origin.y};
    taker->touchDown(local);
    taker->touchUp(local);
}

class OverlayPairsTest : public ::testing::TestWithParam<Pair> {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.05);
        delegate = std::make_shared<widgettest::WindowHostDelegate>();
        Application::shared().setDelegate(delegate);
        screen = std::make_shared<ViewController>();
        screen->view()->setBackgroundColor(Color::whiteColor());
        button = std::make_shared<Button>(Rect(20, 400, 280, 44), ButtonType::System);
        button->setTitle("下一步", StateNormal);
        button->addTarget(this, [this](Control&) { ++buttonTaps; }, TouchUpInside);
        screen->view()->addSubview(button);
        delegate->window->setRootViewController(screen);
        delegate->window->makeKeyAndVisible();
    }

    void TearDown() override {
        widgettest::takeEveryOverlayOff(*screen, std::chrono::seconds(30));
        Application::shared().setDelegate(nullptr);
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    static bool waitFor(const std::function<bool()>& predicate) {
        return testsupport::runUntilReal(predicate, std::chrono::seconds(10));
    }

    // Raises the overlay and waits until it is up.
    Raised raise(Overlay overlay) {
        switch (overlay) {
        case Overlay::ModalAlert: return raiseModalAlert();
        case Overlay::QueuedAlert: return raiseQueuedAlert();
        case Overlay::SystemAlert: return raiseSystemAlert(pos::CompatAlertController::Alert);
        case Overlay::SystemActionSheet: return raiseSystemAlert(pos::CompatAlertController::ActionSheet);
        case Overlay::SheetPicker: return raiseSheetPicker();
        case Overlay::BusyOverlay: return raiseBusyOverlay();
        case Overlay::Toast: return raiseToast();
        case Overlay::Banner: return raiseBanner();
        }
        return {};
    }

    Raised raiseModalAlert() {
        auto alert = pos::ModalAlertView::showAlertWithTitle("意见反馈发送失败", "请稍后再试", std::string("好"), nullptr);
        EXPECT_TRUE(waitFor([&] { return alert->isVisible() && alert->view()->window(); }));
        return {[alert] { alert->dismissAlertView(); },
                [alert]() -> std::shared_ptr<View> { return alert->cancelButton(); }, true,
                [alert] { return !alert->isVisible() && offScreen(alert->view()); }};
    }

    Raised raiseQueuedAlert() {
        auto prompt = QueuedAlertView::initWithTitle("撤销交易信息", "请输入管理员密码", "取消");
        prompt->show();
        EXPECT_TRUE(waitFor([&] { return prompt->isVisible() && !QueuedAlertView::isAnimating(); }));
        return {[prompt] { prompt->dismiss(); },
                [prompt]() -> std::shared_ptr<View> {
                    return prompt->isVisible() && !QueuedAlertView::isAnimating() ? prompt->buttons().front() : nullptr;
                },
                true,
                [prompt] {
                    return !prompt->isVisible() && !QueuedAlertView::isAnimating() &&
                           offScreen(prompt->buttons().front());
                }};
    }

    Raised raiseSystemAlert(int style) {
        auto alert = pos::CompatAlertController::alertControllerWithTitle(
            "", "打印机缺纸，请添加打印纸后，按重新打印键进行打印", style);
        alert->addAction(pos::CompatAlertAction::actionWithTitle("取消打印", nullptr));
        alert->addAction(pos::CompatAlertAction::actionWithTitle("重新打印", nullptr));
        alert->showWithSender(nullptr, screen, true);
        EXPECT_TRUE(waitFor([&] { return alert->isVisible(); }));
        std::weak_ptr<pos::CompatAlertController> weak = alert;
        return {[weak] {
                    if (auto shown = weak.lock()) shown->dismissAnimated(true);
                },
                [weak]() -> std::shared_ptr<View> {
                    auto shown = weak.lock();
                    return shown ? UIDriver::findByText("取消打印", shown->alertController()->view().get()) : nullptr;
                },
                true,
                [this] { return !pos::CompatAlertController::hasVisibleAlertController() && !screen->presentedViewController(); }};
    }

    Raised raiseSheetPicker() {
        std::weak_ptr<pos::SheetStringPicker> picker = pos::SheetStringPicker::showPickerWithTitle(
            std::string("选择类型"), pos::SheetStringPicker::rowsFromStrings({"血常规", "尿常规"}), 0,
            [](pos::SheetStringPicker&, int64_t, const std::any&) {}, [](pos::SheetStringPicker&) {},
            std::monostate{});
        EXPECT_TRUE(waitFor([&] { return picker.lock() && picker.lock()->toolbar && picker.lock()->toolbar->window(); }));
        pickers.push_back(picker);
        return {[picker] {
                    if (auto shown = picker.lock()) shown->dismissPicker();
                },
                [picker]() -> std::shared_ptr<View> {
                    auto shown = picker.lock();
                    return shown ? shown->toolbar : nullptr;
                },
                false,
                [picker] {
                    auto shown = picker.lock();
                    return !shown || offScreen(shown->toolbar);
                }};
    }

    Raised raiseBusyOverlay() {
        pos::ProgressOverlayCustom::show("正在撤销");
        EXPECT_FALSE(pos::ProgressOverlay::allHUDsForView(delegate->window).empty());
        std::weak_ptr<View> hud = Application::shared().delegate()->hud;
        return {[] { pos::ProgressOverlayCustom::hide(); }, [hud] { return hud.lock(); }, false,
                [hud] { return offScreen(hud.lock()); }};
    }

    Raised raiseToast() {
        const auto before = pos::ProgressOverlay::allHUDsForView(delegate->window);
        pos::ProgressOverlayCustom::prompt("网络请求失败");
        const auto after = pos::ProgressOverlay::allHUDsForView(delegate->window);
        EXPECT_FALSE(after.empty());
        std::weak_ptr<View> toast;
        for (const auto& hud : after)
            if (std::find(before.begin(), before.end(), hud) == before.end()) toast = hud;
        // The toast goes by itself; the prompts' hide would take the busy overlay with it.
        return {[] {}, nullptr, false, [toast] { return offScreen(toast.lock()); }};
    }

    Raised raiseBanner() {
        auto banner = pos::AlertBanner::alertBannerForView(screen->view(), pos::AlertBannerStyleNotify,
                                                           pos::AlertBannerPositionTop, std::string("新消息"));
        banner->secondsToShow = 0;
        banner->show();
        EXPECT_TRUE(waitFor([&] { return banner->state == pos::AlertBannerStateVisible; }));
        return {[banner] { banner->hide(); }, [banner]() -> std::shared_ptr<View> { return banner; }, true,
                [banner] { return banner->state == pos::AlertBannerStateHidden; }};
    }

    // A toast that has hidden itself stays on the window, transparent, until the next hide.
    static bool noOverlayShownOn(const std::shared_ptr<Window>& window) {
        auto huds = pos::ProgressOverlay::allHUDsForView(window);
        return std::all_of(huds.begin(), huds.end(), [](const auto& hud) { return hud->alpha() == 0; });
    }

    // Nothing of any overlay still counts as shown.
    bool everyOverlayGone() const {
        return pos::ModalAlertViewStack::sharedInstance().alertViews().empty() &&
               QueuedAlertView::sharedQueue().empty() && !QueuedAlertView::currentAlertView() &&
               !QueuedAlertView::isAnimating() && !QueuedAlertView::backgroundWindow() &&
               !pos::CompatAlertController::hasVisibleAlertController() && !screen->presentedViewController() &&
               std::all_of(pickers.begin(), pickers.end(), [](const auto& p) { return p.expired(); }) &&
               noOverlayShownOn(delegate->window) &&
               pos::AlertBanner::alertBannersInView(*screen->view()).empty();
    }

    std::shared_ptr<widgettest::WindowHostDelegate> delegate;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> button;
    std::vector<std::weak_ptr<pos::SheetStringPicker>> pickers;
    int buttonTaps = 0;
};

}  // namespace

TEST_P(OverlayPairsTest, ClosingBothGivesTheScreenItsTapsBack) {
    const Pair pair = GetParam();
    Raised lower = raise(pair.lower);
    Raised upper = raise(pair.upper);
    Raised& first = pair.order == Order::UpperClosesFirst ? upper : lower;
    Raised& left = pair.order == Order::UpperClosesFirst ? lower : upper;
    first.close();
    if (pair.order == Order::LowerClosedFirst) {
        ASSERT_TRUE(waitFor([&] { return first.closed(); })) << "the lower overlay never finished closing";
    }
    // The one left is in front again and answers a finger; a tap on it closes it where it can.
    if (left.face) {
        ASSERT_TRUE(waitFor([&] { return fingerReaches(left.face()); })) << "the overlay left over is out of reach";
    }
    if (left.tapCloses) {
        tapScreen(onScreen(*left.face()));
    } else {
        left.close();
    }
    EXPECT_TRUE(waitFor([&] { return everyOverlayGone(); })) << "an overlay still counts as shown";
    ASSERT_TRUE(waitFor([&] { return fingerReaches(button); })) << "a window still covers the screen";
    tapScreen(onScreen(*button));
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(Application::shared().keyWindow(), delegate->window) << "the screen's window has the key again";
}

INSTANTIATE_TEST_SUITE_P(EveryPairBothOrders, OverlayPairsTest, ::testing::ValuesIn(everyPair()), pairName);
