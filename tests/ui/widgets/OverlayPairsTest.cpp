// Every pair of the overlays the app shows, raised one over the other in both orders and closed
// in either order: afterwards a finger on the screen reaches the button of the screen
// underneath again and no overlay still counts as shown. An overlay that takes or hides a
// window another one made leaves an empty window over the screen that swallows every tap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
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

struct Pair {
    Overlay lower;
    Overlay upper;
    bool upperClosesFirst;
};

std::string pairName(const ::testing::TestParamInfo<Pair>& info) {
    return std::string(nameOf(info.param.lower)) + "_Under_" + nameOf(info.param.upper) +
           (info.param.upperClosesFirst ? "_UpperClosesFirst" : "_LowerClosesFirst");
}

bool isSystemAlert(Overlay overlay) { return overlay == Overlay::SystemAlert || overlay == Overlay::SystemActionSheet; }

// The system alert and action sheet are both presented by the screen, which presents one thing
// at a time: of those two only one is ever up.
std::vector<Pair> everyPair() {
    std::vector<Pair> pairs;
    for (Overlay lower : allOverlays)
        for (Overlay upper : allOverlays)
            if (lower != upper && !(isSystemAlert(lower) && isSystemAlert(upper)))
                for (bool upperFirst : {true, false}) pairs.push_back({lower, upper, upperFirst});
    return pairs;
}

class OverlayHostDelegate : public ApplicationDelegate {
public:
    std::shared_ptr<Window> mainWindow() const override { return window; }
    std::shared_ptr<Window> window = std::make_shared<Window>();
};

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
        delegate = std::make_shared<OverlayHostDelegate>();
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
        auto& stack = pos::ModalAlertViewStack::sharedInstance();
        while (!stack.alertViews().empty()) stack.pop(stack.alertViews().back().get());
        QueuedAlertView::cleanAllPenddingAlert();
        QueuedAlertView::setCurrentAlertView(nullptr);
        QueuedAlertView::setAnimating(false);
        QueuedAlertView::hideBackgroundAnimated(false);
        pos::AlertBanner::hideAllAlertBanners();
        testsupport::runUntilReal([&] { return pos::AlertBanner::alertBannersInView(*screen->view()).empty(); },
                                  std::chrono::seconds(30));
        Application::shared().setDelegate(nullptr);
        Application::shared().reset();
        Clock::setTimeScale(1);
    }

    static bool waitFor(const std::function<bool()>& predicate) {
        return testsupport::runUntilReal(predicate, std::chrono::seconds(10));
    }

    // Raises the overlay, waits until it is up and returns what closes it.
    std::function<void()> raise(Overlay overlay) {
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
        return [] {};
    }

    std::function<void()> raiseModalAlert() {
        auto alert = pos::ModalAlertView::showAlertWithTitle("意见反馈发送失败", "请稍后再试", std::string("好"), nullptr);
        EXPECT_TRUE(waitFor([&] { return alert->isVisible() && alert->view()->window(); }));
        return [alert] { alert->dismissAlertView(); };
    }

    std::function<void()> raiseQueuedAlert() {
        auto prompt = QueuedAlertView::initWithTitle("撤销交易信息", "请输入管理员密码", "取消");
        prompt->show();
        EXPECT_TRUE(waitFor([&] { return prompt->isVisible() && !QueuedAlertView::isAnimating(); }));
        return [prompt] { prompt->dismiss(); };
    }

    std::function<void()> raiseSystemAlert(int style) {
        auto alert = pos::CompatAlertController::alertControllerWithTitle(
            "", "打印机缺纸，请添加打印纸后，按重新打印键进行打印", style);
        alert->addAction(pos::CompatAlertAction::actionWithTitle("取消打印", nullptr));
        alert->addAction(pos::CompatAlertAction::actionWithTitle("重新打印", nullptr));
        alert->showWithSender(nullptr, screen, true);
        EXPECT_TRUE(waitFor([&] { return alert->isVisible(); }));
        std::weak_ptr<pos::CompatAlertController> weak = alert;
        return [weak] {
            if (auto shown = weak.lock()) shown->dismissAnimated(true);
        };
    }

    std::function<void()> raiseSheetPicker() {
        std::weak_ptr<pos::SheetStringPicker> picker = pos::SheetStringPicker::showPickerWithTitle(
            std::string("选择类型"), pos::SheetStringPicker::rowsFromStrings({"血常规", "尿常规"}), 0,
            [](pos::SheetStringPicker&, int64_t, const std::any&) {}, [](pos::SheetStringPicker&) {},
            std::monostate{});
        EXPECT_TRUE(waitFor([&] { return picker.lock() && picker.lock()->toolbar && picker.lock()->toolbar->window(); }));
        pickers.push_back(picker);
        return [picker] {
            if (auto shown = picker.lock()) shown->dismissPicker();
        };
    }

    std::function<void()> raiseBusyOverlay() {
        pos::ProgressOverlayCustom::show("正在撤销");
        EXPECT_FALSE(pos::ProgressOverlay::allHUDsForView(delegate->window).empty());
        return [] { pos::ProgressOverlayCustom::hide(); };
    }

    std::function<void()> raiseToast() {
        pos::ProgressOverlayCustom::prompt("网络请求失败");
        EXPECT_FALSE(pos::ProgressOverlay::allHUDsForView(delegate->window).empty());
        return [] { pos::ProgressOverlayCustom::hide(); };
    }

    std::function<void()> raiseBanner() {
        auto banner = pos::AlertBanner::alertBannerForView(screen->view(), pos::AlertBannerStyleNotify,
                                                           pos::AlertBannerPositionTop, std::string("新消息"));
        banner->secondsToShow = 0;
        banner->show();
        EXPECT_TRUE(waitFor([&] { return banner->state == pos::AlertBannerStateVisible; }));
        return [banner] { banner->hide(); };
    }

    // Nothing of any overlay still counts as shown.
    bool everyOverlayGone() const {
        return pos::ModalAlertViewStack::sharedInstance().alertViews().empty() &&
               QueuedAlertView::sharedQueue().empty() && !QueuedAlertView::currentAlertView() &&
               !QueuedAlertView::isAnimating() && !QueuedAlertView::backgroundWindow() &&
               !pos::CompatAlertController::hasVisibleAlertController() && !screen->presentedViewController() &&
               std::all_of(pickers.begin(), pickers.end(), [](const auto& p) { return p.expired(); }) &&
               pos::ProgressOverlay::allHUDsForView(delegate->window).empty() &&
               pos::AlertBanner::alertBannersInView(*screen->view()).empty();
    }

    bool fingerReachesButton() const {
        auto hit = viewUnderFinger(button->convertPointTo(button->bounds().center(), nullptr));
        return hit && (hit == button || hit->isDescendantOf(button.get()));
    }

    std::shared_ptr<OverlayHostDelegate> delegate;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Button> button;
    std::vector<std::weak_ptr<pos::SheetStringPicker>> pickers;
    int buttonTaps = 0;
};

}  // namespace

TEST_P(OverlayPairsTest, ClosingBothGivesTheScreenItsTapsBack) {
    const Pair pair = GetParam();
    auto closeLower = raise(pair.lower);
    auto closeUpper = raise(pair.upper);
    if (pair.upperClosesFirst) {
        closeUpper();
        closeLower();
    } else {
        closeLower();
        closeUpper();
    }
    EXPECT_TRUE(waitFor([&] { return everyOverlayGone(); })) << "an overlay still counts as shown";
    ASSERT_TRUE(waitFor([&] { return fingerReachesButton(); })) << "a window still covers the screen";
    tapScreen(button->convertPointTo(button->bounds().center(), nullptr));
    EXPECT_EQ(buttonTaps, 1);
}

INSTANTIATE_TEST_SUITE_P(EveryPairBothOrders, OverlayPairsTest, ::testing::ValuesIn(everyPair()), pairName);
