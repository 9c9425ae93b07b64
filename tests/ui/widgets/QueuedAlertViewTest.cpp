// The queued alert: strip layout, button placement, the class-wide queue that shows one
// alert at a time, and the frosted backdrop.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/QueuedAlertView.h"

using namespace platform;
using pos::QueuedAlertButtonItem;
using pos::QueuedAlertView;

namespace {

class QueuedAlertViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        // At this scale one logical second takes 50 real milliseconds.
        Clock::setTimeScale(0.05);
        root = std::make_shared<ViewController>();
        // Eight stripes of 40 points fill the 320-point width. Their alternating colours give the
        // frosted backdrop edges to blur; over a plain view it would look the same as a flat fill.
        for (int i = 0; i < 8; ++i) {
            auto stripe = std::make_shared<View>(Rect(i * 40, 0, 40, 568));
            stripe->setBackgroundColor(i % 2 ? Color::rgb255(200, 40, 40) : Color::rgb255(250, 230, 120));
            root->view()->addSubview(stripe);
        }
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // The queue and the background window are shared by the whole class, so an alert left over
    // would reach the next test. The alerts are closed while the application and the shortened
    // clock are still in place, since their animations need both.
    void TearDown() override {
        auto& queue = QueuedAlertView::sharedQueue();
        // An animation may still be running when a test ends, so each dismissal starts only after
        // the one before has settled.
        waitUntil([] { return !QueuedAlertView::isAnimating(); });
        // The limit of ten rounds ends the loop even if an alert refuses to leave the queue.
        for (int i = 0; i < 10 && !queue.empty(); ++i) {
            auto alert = queue.back();
            alert->dismiss();
            waitUntil([&] { return !QueuedAlertView::isAnimating(); });
        }
        waitUntil([] { return QueuedAlertView::backgroundWindow() == nullptr; });
        Application::shared().reset();
        Clock::setTimeScale(1);
    }
    static bool waitUntil(const std::function<bool()>& predicate) {
        // The time-out is logical; this one gives 30 real seconds at the shortened time scale.
        return RunLoop::main()->runUntil(predicate, seconds(30 / Clock::timeScale()));
    }
    // At 200 points wide the box leaves (280 - 200) / 2 = 40 points on each side of the panel's
    // strip.
    static std::shared_ptr<View> box(double height) { return std::make_shared<View>(Rect(0, 0, 200, height)); }
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(QueuedAlertViewTest, ButtonsSitCentredThenSideBySideThenScrollSideways) {
    auto alert = QueuedAlertView::initWithTitle("升级提示", "发现新版本", "取消");
    // A reference, so buttons added later show up in it without asking again.
    const auto& buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 1u);
    // Each button is 140 wide, half of the 280-point strip. A single one is centred at (280 - 140)
    // / 2 = 70, and a second moves it to 0.
    EXPECT_EQ(buttons[0]->frame(), Rect(70, 0, 140, 44));
    EXPECT_FALSE(buttons[0]->defaultRightLineVisible);

    alert->addButtonWithTitle("立即升级", pos::QueuedAlertButtonDefault, nullptr);
    EXPECT_EQ(buttons[0]->frame(), Rect(0, 0, 140, 44));
    EXPECT_EQ(buttons[1]->frame(), Rect(140, 0, 140, 44));
    EXPECT_EQ(buttons[1]->alpha(), 1);
    EXPECT_TRUE(buttons[0]->defaultRightLineVisible);

    alert->addButtonWithTitle("稍后", pos::QueuedAlertButtonCustom, nullptr);
    EXPECT_EQ(buttons[2]->frame(), Rect(280, 0, 140, 44));
    // Three buttons need 3 × 140 = 420 points. The third starts at 280, just past the visible
    // strip, and is reached by scrolling.
    EXPECT_EQ(alert->bottomScrollView()->contentSize(), (Size{420, 44}));

    // Title colours and fonts follow the type; an unknown type is the default one.
    alert->addButtonWithTitle("其他", 7, nullptr);
    EXPECT_TRUE(buttons[0]->titleLabel()->font().isBold());
    EXPECT_EQ(buttons[3]->titleColorForState(StateNormal), Color::rgb(0, 0.5, 1.0));
    // The two setters recolour buttons that already exist, each only those of its own type. Button
    // 3, of the unknown type 7, follows the default colour, and the cancel button keeps its blue.
    alert->setCustomButtonColor(Color::redColor());
    alert->setButtonColor(Color::greenColor());
    EXPECT_EQ(buttons[2]->titleColorForState(StateNormal), Color::redColor());
    EXPECT_EQ(buttons[3]->titleColorForState(StateNormal), Color::greenColor());
    EXPECT_EQ(buttons[0]->titleColorForState(StateNormal), Color::rgb(0, 0.5, 1.0));
}

TEST_F(QueuedAlertViewTest, StripsAreLimitedAndPlacedBelowEachOther) {
    struct Case {
        const char* name;
        std::string title;
        double contentHeight;
        double contentY, contentStrip, bottomY;
        bool contentScrolls;
    };
    // The content strip is as high as its content up to 180, and the buttons start 10 points below
    // it. For the tall case, 300 is cut to 180 and scrolls, so the buttons start at 30 + 180 + 10
    // = 220.
    const Case cases[] = {
        {"no title", "", 60, 30, 60, 100, false},
        {"tall content", "", 300, 30, 180, 220, true},
        {"short content", "", 40, 30, 40, 80, false},
    };
    for (const auto& c : cases) {
        auto alert = QueuedAlertView::initWithTitle(c.title, box(c.contentHeight), "");
        // Does the layout without showing the alert, so nothing enters the queue in this test.
        alert->setup();
        EXPECT_EQ(alert->contentScrollView()->frame(), Rect(0, c.contentY, 280, c.contentStrip)) << c.name;
        EXPECT_EQ(alert->contentScrollView()->scrollEnabled, c.contentScrolls) << c.name;
        EXPECT_EQ(alert->bottomScrollView()->frame().origin.y, c.bottomY) << c.name;
        EXPECT_EQ(alert->contentView()->frame().origin.x, 40) << c.name;  // centred in 280
        // The height is the lower edge of the button strip: for a content of 60 it is 10 + 60 + 44
        // + 30 = 144, which equals 100 + 44.
        EXPECT_EQ(alert->preferredHeight(), 10 + c.contentStrip + 44 + 30) << c.name;
    }
    // A title longer than the strip scrolls inside 50 points.
    std::string longTitle;
    for (int i = 0; i < 12; ++i) longTitle += "撤销交易需要主管密码 ";
    auto alert = QueuedAlertView::initWithTitle(longTitle, box(20), "");
    alert->setup();
    EXPECT_GT(alert->titleLabel()->frame().height(), 50);
    EXPECT_EQ(alert->topScrollView()->frame(), Rect(0, 10, 280, 50));
    EXPECT_TRUE(alert->topScrollView()->scrollEnabled);
    // The content follows the limited strip and not the full title: 10 + 50 + 10 = 70.
    EXPECT_EQ(alert->contentScrollView()->frame().origin.y, 70);
}

TEST_F(QueuedAlertViewTest, QueuedAlertsShowOneAtATimeInOrder) {
    std::vector<std::string> shown;
    std::vector<std::shared_ptr<QueuedAlertView>> alerts;
    size_t mostVisible = 0;
    for (const char* name : {"第一", "第二", "第三"}) {
        auto alert = QueuedAlertView::initWithTitle(name, std::string("消息") + name, "关闭");
        // The name is captured by value because the loop variable is gone when the handler runs;
        // the two lists outlive the loop and are captured by reference.
        alert->didShowHandler = [&, name](QueuedAlertView&) {
            shown.push_back(name);
            size_t visible = 0;
            // Counted at the moment an alert reports itself shown. If the one before it were still
            // up, the count would be 2.
            for (auto& a : alerts) visible += a->isVisible();
            mostVisible = std::max(mostVisible, visible);
        };
        alerts.push_back(alert);
        // All three are requested before the loop runs, so the later ones have to queue up behind
        // an alert still coming in.
        alert->show();
    }
    // The first comes in, steps aside for the second, which steps aside for the third.
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 3 && !QueuedAlertView::isAnimating(); }));
    EXPECT_EQ(shown, (std::vector<std::string>{"第一", "第二", "第三"}));
    EXPECT_EQ(mostVisible, 1u);
    EXPECT_TRUE(UIDriver::isTextVisible("消息第三"));
    EXPECT_FALSE(UIDriver::isTextVisible("消息第一"));
    // An alert that steps aside stays in the queue, which is what lets it come back later.
    EXPECT_EQ(QueuedAlertView::sharedQueue().size(), 3u);
    EXPECT_TRUE(UIDriver::renderToPNG("queued_alert_third.png"));

    // Closing the newest brings back the one before it, down to the first.
    ASSERT_TRUE(UIDriver::pressAlertButton("关闭"));
    // A returning alert calls its shown handler again, so the list grows to four here and to five
    // after the next close.
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 4 && !QueuedAlertView::isAnimating(); }));
    EXPECT_EQ(shown.back(), "第二");
    EXPECT_TRUE(QueuedAlertView::backgroundWindow() != nullptr);
    ASSERT_TRUE(UIDriver::pressAlertButton("关闭"));
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 5 && !QueuedAlertView::isAnimating(); }));
    EXPECT_EQ(shown.back(), "第一");
    EXPECT_TRUE(UIDriver::isTextVisible("消息第一"));

    // Only the last close fades the background away and gives the key back.
    ASSERT_TRUE(UIDriver::pressAlertButton("关闭"));
    ASSERT_TRUE(waitUntil([] { return QueuedAlertView::backgroundWindow() == nullptr; }));
    EXPECT_TRUE(QueuedAlertView::sharedQueue().empty());
    EXPECT_TRUE(window->isKeyWindow());
    // The last close brings nothing back, so the count stays at three first showings plus two
    // returns.
    EXPECT_EQ(shown.size(), 5u);
}

TEST_F(QueuedAlertViewTest, AButtonWithoutDismissLeavesTheAlertUp) {
    int taps = 0, dismissed = 0;
    auto alert = QueuedAlertView::initWithTitle("退货", "请输入退货金额", "取消");
    alert->addButtonWithTitle("确定", pos::QueuedAlertButtonDefault,
                              [&](QueuedAlertView&, QueuedAlertButtonItem& b) { taps += b.title == "确定"; });
    alert->didDismissHandler = [&](QueuedAlertView&) { ++dismissed; };
    alert->show();
    ASSERT_TRUE(waitUntil([] { return !QueuedAlertView::isAnimating(); }));
    ASSERT_TRUE(UIDriver::pressAlertButton("确定"));
    // A button with a handler runs it and leaves the alert up; closing is the handler's business.
    // The cancel button, which was given no handler, closes the alert itself.
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(alert->isVisible());
    ASSERT_TRUE(UIDriver::pressAlertButton("取消"));
    // Waits for the background window too, since it goes only after the alert has finished
    // leaving.
    ASSERT_TRUE(waitUntil([&] { return dismissed == 1 && QueuedAlertView::backgroundWindow() == nullptr; }));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(QueuedAlertView::sharedQueue().empty());
}

TEST_F(QueuedAlertViewTest, FrostedBackdropUnderATranslucentPanel) {
    auto alert = QueuedAlertView::initWithTitle("提示", "正在撤销交易", "好");
    alert->show();
    ASSERT_TRUE(waitUntil([] { return !QueuedAlertView::isAnimating(); }));
    // Held in a local pointer so that the view can still be examined after the alert has let go of
    // it.
    auto blur = alert->blurView();
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->frame(), alert->containerView()->frame());
    EXPECT_EQ(blur->precalculatedBlurKernel(), 19u);
    EXPECT_EQ(blur->blurSuperView(), root->view());
    EXPECT_EQ(alert->containerView()->backgroundColor().alpha, 0.7);
    // The blurred picture is not there as soon as the alert is, so the rendering waits for the
    // layer to have contents.
    ASSERT_TRUE(waitUntil([&] { return blur->layer()->contents != nullptr; }));
    EXPECT_TRUE(UIDriver::renderToPNG("queued_alert_frosted.png"));

    alert->setShowBlurBackground(false);
    // Turning the effect off takes the view out of the panel and drops it. The panel then has to
    // become opaque, or the screen behind would show through unblurred.
    EXPECT_EQ(blur->superview(), nullptr);
    EXPECT_EQ(alert->blurView(), nullptr);
    EXPECT_EQ(alert->containerView()->backgroundColor().alpha, 1.0);
}

// A modal alert raised while a queued alert is still going away (a refusal answered as the
// dialog that asked for it closes) takes the alert-level window it finds; the queued alert's
// end leaves that window to it, so the modal alert stays on screen.
TEST_F(QueuedAlertViewTest, AModalAlertRaisedWhileAQueuedOneLeavesStaysOnScreen) {
    auto dialog = QueuedAlertView::initWithTitle("退货信息", "", "取消");
    dialog->show();
    ASSERT_TRUE(waitUntil([] { return !QueuedAlertView::isAnimating(); }));
    dialog->dismiss();
    // Checks that the dismissal is still running, as the test would prove nothing if the modal
    // alert came after it.
    ASSERT_TRUE(QueuedAlertView::isAnimating());
    pos::ModalAlertView::showAlertWithTitle("密码错误");
    ASSERT_TRUE(waitUntil([] { return !QueuedAlertView::isAnimating(); }));
    // The condition is never true, so the loop runs for the full logical second. That gives any
    // late clean-up by the queued alert time to happen before the text is looked for.
    RunLoop::main()->runUntil([] { return false; }, seconds(1));
    EXPECT_TRUE(UIDriver::isTextVisible("密码错误"));
    auto& stack = pos::ModalAlertViewStack::sharedInstance();
    // TearDown empties only the queue of queued alerts, so the modal ones are closed here. Each
    // round waits until the top alert has changed, and the limit of ten keeps a stuck one from
    // looping forever.
    for (int i = 0; i < 10 && !stack.alertViews().empty(); ++i) {
        auto top = stack.alertViews().back();
        top->dismissAlertView();
        waitUntil([&] { return stack.alertViews().empty() || stack.alertViews().back() != top; });
    }
}
