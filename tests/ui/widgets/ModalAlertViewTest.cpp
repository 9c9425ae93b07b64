// The modal alert: button layouts, what a close reports, and the stack of open alerts.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"

using namespace platform;
using pos::ModalAlertView;
using pos::ModalAlertViewStack;

namespace {

class ModalAlertViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.01);
        root = std::make_shared<ViewController>();
        root->view()->setBackgroundColor(Color::rgb255(40, 120, 60));
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        auto& stack = ModalAlertViewStack::sharedInstance();
        for (int i = 0; i < 10 && !stack.alertViews().empty(); ++i) {
            auto top = stack.alertViews().back();
            top->dismissAlertView();
            waitUntil([&] { return stack.alertViews().empty() || stack.alertViews().back() != top; });
        }
        Application::shared().reset();
        Clock::setTimeScale(1);
    }
    static bool waitUntil(const std::function<bool()>& predicate) {
        // The time-out is logical; this one gives 30 real seconds at the shortened time scale.
        return RunLoop::main()->runUntil(predicate, seconds(30 / Clock::timeScale()));
    }
    // Alerts share one window; taps in a row land apart so that it counts no double tap. A finger
    // touches the alert once it has come in.
    static void tapBackground(const std::shared_ptr<ModalAlertView>& alert) {
        ASSERT_TRUE(waitUntil([&] { return !alert->view()->isAppearing(); }));
        static int taps = 0;
        const Point p{5, 5 + 40.0 * (taps++ % 4)};
        alert->alertWindow()->touchDown(p);
        alert->alertWindow()->touchUp(p);
    }
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

bool isBold(const std::shared_ptr<Button>& button) { return button->titleLabel()->font().isBold(); }

}  // namespace

TEST_F(ModalAlertViewTest, OneButtonFillsTheRow) {
    auto alert = ModalAlertView::showAlertWithTitle("提示", "交易已撤销", std::string("好"), nullptr);
    ASSERT_EQ(alert->buttons().size(), 1u);
    const double y = alert->buttonsY();
    EXPECT_EQ(alert->cancelButton()->frame(), Rect(0, y, 270, 44));
    EXPECT_EQ(y, alert->messageLabel()->frame().maxY() + 10.5);
    EXPECT_TRUE(UIDriver::isTextVisible("交易已撤销"));
    EXPECT_TRUE(UIDriver::renderToPNG("modal_alert_one_button.png"));
}

TEST_F(ModalAlertViewTest, TwoButtonsShareTheRowWithTheOtherInBold) {
    auto alert = ModalAlertView::showAlertWithTitle("退出登录", "确定要退出吗？", std::string("取消"),
                                                    std::optional<std::string>("确定"), nullptr);
    ASSERT_EQ(alert->buttons().size(), 2u);
    const double y = alert->buttonsY();
    EXPECT_EQ(alert->cancelButton()->frame(), Rect(0, y, 135, 44));
    EXPECT_EQ(alert->otherButton()->frame(), Rect(135, y, 135, 44));
    EXPECT_FALSE(isBold(alert->cancelButton()));
    EXPECT_TRUE(isBold(alert->otherButton()));
    ASSERT_NE(alert->verticalLine(), nullptr);
    EXPECT_NE(alert->verticalLine()->superlayer(), nullptr);
    EXPECT_TRUE(UIDriver::isTextVisible("取消 | 确定"));
    EXPECT_TRUE(UIDriver::renderToPNG("modal_alert_two_buttons.png"));
}

TEST_F(ModalAlertViewTest, ThreeButtonsStackWithOnlyTheLastInBold) {
    auto alert = ModalAlertView::showAlertWithTitle("升级", "发现新版本", std::string("取消"),
                                                    std::vector<std::string>{"立即升级", "稍后提醒"}, nullptr);
    const auto& buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 3u);
    const double y = alert->buttonsY();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->frame(), Rect(0, y + 44.0 * i, 270, 44)) << i;
    EXPECT_FALSE(isBold(buttons[0]));
    EXPECT_FALSE(isBold(buttons[1]));
    EXPECT_TRUE(isBold(buttons[2]));
    EXPECT_EQ(alert->verticalLine()->superlayer(), nullptr);
    // Title, message and the three rows: (h + 10) per label, 3 x 44, then 10.
    const double labels = alert->titleLabel()->frame().height() + alert->messageLabel()->frame().height() + 20;
    EXPECT_DOUBLE_EQ(alert->alertView()->frame().height(), labels + 132 + 10);
    EXPECT_TRUE(UIDriver::renderToPNG("modal_alert_three_buttons.png"));
}

TEST_F(ModalAlertViewTest, ContentViewIsCentredBetweenTitleAndMessage) {
    auto content = std::make_shared<View>(Rect(0, 0, 200, 60));
    auto alert = ModalAlertView::showAlertWithTitle("请输入密码", "主管密码", std::string("取消"),
                                                    std::optional<std::string>("确定"), content, nullptr);
    EXPECT_EQ(content->frame(), Rect(35, alert->titleLabel()->frame().maxY() + 10, 200, 60));
    EXPECT_EQ(alert->messageLabel()->frame().origin.y, content->frame().maxY() + 10);
}

struct CloseCase {
    const char* name;
    std::optional<std::string> cancelTitle;
    std::vector<std::string> otherTitles;
    std::string tapped;  // a button title, "<background>" or "<dismissAlertView>"
    bool cancelled;
    long index;
};

// What the completion saw lives in the fixture, so that a completion run by the tear-down
// still has somewhere to write.
class ModalAlertCloseTest : public ModalAlertViewTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    int calls = 0;
    bool cancelled = false;
    long index = 0;
};

TEST_P(ModalAlertCloseTest, ReportsCancelledAndIndex) {
    const CloseCase& c = GetParam();
    auto alert =
        ModalAlertView::showAlertWithTitle("标题", "消息", c.cancelTitle, c.otherTitles, [this](bool ca, long i) {
            ++calls;
            cancelled = ca;
            index = i;
        });
    if (c.tapped == "<background>") {
        tapBackground(alert);
    } else if (c.tapped == "<dismissAlertView>") {
        alert->dismissAlertView();
    } else {
        ASSERT_TRUE(UIDriver::pressAlertButton(c.tapped));
        // A second tap while the alert fades out reports nothing more.
        UIDriver::pressAlertButton(c.tapped);
    }
    // The completion runs at once, before the fade-out ends.
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(cancelled, c.cancelled);
    EXPECT_EQ(index, c.index);
    EXPECT_TRUE(waitUntil([] { return ModalAlertViewStack::sharedInstance().alertViews().empty(); }));
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, ModalAlertCloseTest,
    ::testing::Values(
        CloseCase{"OnlyCancel", "好", {}, "好", true, 0}, CloseCase{"TwoTapCancel", "取消", {"确定"}, "取消", true, 0},
        CloseCase{"TwoTapOther", "取消", {"确定"}, "确定", false, 1},
        CloseCase{"ThreeTapLast", "取消", {"重试", "查询"}, "查询", false, 2},
        CloseCase{"ThreeTapMiddle", "取消", {"重试", "查询"}, "重试", false, 1},
        CloseCase{"FirstOtherBecomesCancel", std::nullopt, {"知道了"}, "知道了", true, 0},
        CloseCase{"BackgroundWithButtons", "取消", {"确定"}, "<background>", true, ModalAlertView::notFound},
        CloseCase{"BackgroundWithoutButtons", std::nullopt, {}, "<background>", true, -1},
        CloseCase{"ByCodeWithButtons", "取消", {"确定"}, "<dismissAlertView>", false, ModalAlertView::notFound},
        CloseCase{"ByCodeWithoutButtons", std::nullopt, {}, "<dismissAlertView>", false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModalAlertViewTest, SecondAlertHidesTheFirstAndClosingItBringsTheFirstBack) {
    auto first = ModalAlertView::showAlertWithTitle("第一个", "撤销失败", std::string("好"), nullptr);
    EXPECT_EQ(window->tintAdjustmentMode(), TintAdjustmentMode::Dimmed);
    auto second = ModalAlertView::showAlertWithTitle("第二个", "网络错误", std::string("关闭"), nullptr);
    EXPECT_TRUE(UIDriver::isTextVisible("网络错误"));
    EXPECT_FALSE(UIDriver::isTextVisible("撤销失败"));
    EXPECT_TRUE(first->isVisible());  // off screen but still open
    EXPECT_TRUE(UIDriver::renderToPNG("modal_alert_stacked.png"));

    ASSERT_TRUE(UIDriver::pressAlertButton("关闭"));
    ASSERT_TRUE(waitUntil([] { return ModalAlertViewStack::sharedInstance().alertViews().size() == 1; }));
    EXPECT_TRUE(UIDriver::isTextVisible("撤销失败"));
    EXPECT_FALSE(UIDriver::isTextVisible("网络错误"));
    // Only the last close takes the dimming away.
    EXPECT_FALSE(first->alertWindow()->isHidden());
    EXPECT_EQ(first->backgroundView()->alpha(), 1.0);
    EXPECT_EQ(window->tintAdjustmentMode(), TintAdjustmentMode::Dimmed);

    ASSERT_TRUE(UIDriver::pressAlertButton("好"));
    // The dimming and the panel fade out side by side; either may finish first.
    ASSERT_TRUE(waitUntil([&] {
        return first->alertWindow()->isHidden() && ModalAlertViewStack::sharedInstance().alertViews().empty();
    }));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->tintAdjustmentMode(), TintAdjustmentMode::Automatic);
    EXPECT_FALSE(UIDriver::isTextVisible("撤销失败"));
}

// The shared alert window outlives every alert; a closed alert must not stay behind in it.
TEST_F(ModalAlertViewTest, AClosedAlertIsFreed) {
    std::weak_ptr<ModalAlertView> first, second;
    {
        auto a = ModalAlertView::showAlertWithTitle("第一个", "撤销失败", std::string("好"), nullptr);
        auto b = ModalAlertView::showAlertWithTitle("第二个", "网络错误", std::string("关闭"), nullptr);
        first = a;
        second = b;
    }
    ASSERT_TRUE(UIDriver::pressAlertButton("关闭"));
    ASSERT_TRUE(waitUntil([] { return ModalAlertViewStack::sharedInstance().alertViews().size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return second.expired(); }));
    ASSERT_TRUE(UIDriver::pressAlertButton("好"));
    EXPECT_TRUE(waitUntil([&] { return first.expired(); }));
    // The window they shared still serves the next alert.
    auto next = ModalAlertView::showAlertWithTitle("第三个", "已完成", std::string("好"), nullptr);
    EXPECT_TRUE(UIDriver::isTextVisible("已完成"));
    EXPECT_EQ(next->alertWindow()->rootViewController(), next);
}

// While the finger is down the button shows the pressed colour (94, 196, 221) as it is, seen
// through the panel's 0.95 opacity over the dimmed screen; nothing darkens it further.
TEST_F(ModalAlertViewTest, PressedButtonShowsThePressedColour) {
    auto alert = ModalAlertView::showAlertWithTitle("提示", "交易已撤销", std::string("好"), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return alert->backgroundView()->alpha() == 1 && alert->backgroundView()->layer()->animationKeys().empty() &&
               !alert->view()->isAppearing();
    }));
    auto button = alert->cancelButton();
    const Point inButton = button->convertPointTo(Point{12, button->bounds().height() / 2}, nullptr);
    alert->alertWindow()->touchDown(button->convertPointTo(button->bounds().center(), nullptr));
    ASSERT_TRUE(button->isHighlighted());
    auto screen = Application::shared().renderScreen();
    ASSERT_NE(screen, nullptr);
    const Pixel seen = screen->pixel(int(inButton.x), int(inButton.y));
    // The screen under the alert, dimmed by black at 0.25, shows through 5 % of the panel.
    auto through = [](double pressed, double under) { return 0.95 * pressed + 0.05 * 0.75 * under; };
    EXPECT_NEAR(seen.r, through(94, 40), 3);
    EXPECT_NEAR(seen.g, through(196, 120), 3);
    EXPECT_NEAR(seen.b, through(221, 60), 3);
    alert->alertWindow()->touchUp(button->convertPointTo(button->bounds().center(), nullptr));
}
