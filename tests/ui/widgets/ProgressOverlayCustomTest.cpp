// test-labels: threads
// The application-wide overlay prompts on the delegate's window: a hide right after a show
// leaves no overlay, busy messages remembered as the delegate's hud, and the prompts' texts,
// offsets and timed hide, and touches passing through a prompt to the screen under it.
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "ui/widgets/ProgressOverlayCustom.h"

using namespace platform;
using pos::ProgressOverlay;
using pos::ProgressOverlayCustom;

namespace {

class HostDelegate : public ApplicationDelegate {
public:
    std::shared_ptr<Window> mainWindow() const override { return window; }
    std::shared_ptr<Window> window = std::make_shared<Window>();
};

class ProgressOverlayCustomTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.02);
        delegate = std::make_shared<HostDelegate>();
        Application::shared().setDelegate(delegate);
        delegate->window->makeKeyAndVisible();
    }
    void TearDown() override {
        Clock::setTimeScale(1);
        Application::shared().reset();
    }
    std::vector<std::shared_ptr<ProgressOverlay>> overlays() const {
        return ProgressOverlay::allHUDsForView(delegate->window);
    }
    // Runs the main queue until everything posted before this call has run.
    static void drainMainQueue() {
        bool reached = false;
        DispatchQueue::main()->async([&] { reached = true; });
        ASSERT_TRUE(waitUntil([&] { return reached; }));
    }
    // The time-out is logical; this one gives 30 real seconds at the shortened time scale, so
    // that a loaded machine does not fail the wait.
    static bool waitUntil(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(30 / Clock::timeScale()));
    }
    std::shared_ptr<HostDelegate> delegate;
};

}  // namespace

TEST_F(ProgressOverlayCustomTest, HideRightAfterShowOnTheMainThreadLeavesNoOverlay) {
    ProgressOverlayCustom::show("正在撤销");
    ProgressOverlayCustom::hide();
    drainMainQueue();
    ASSERT_TRUE(waitUntil([&] { return overlays().empty(); }));
    drainMainQueue();
    EXPECT_TRUE(overlays().empty());
}

TEST_F(ProgressOverlayCustomTest, HideOnTheMainThreadWinsOverAShowStillOnItsWay) {
    std::thread([] { ProgressOverlayCustom::show("正在退货"); }).join();
    ProgressOverlayCustom::hide();  // the show is queued, not yet run
    drainMainQueue();
    EXPECT_TRUE(overlays().empty());
    EXPECT_EQ(delegate->hud, nullptr);

    // A show from another thread with no hide after it does arrive.
    std::thread([] { ProgressOverlayCustom::show("正在查询"); }).join();
    drainMainQueue();
    ASSERT_EQ(overlays().size(), 1u);
    EXPECT_EQ(overlays().front()->labelText(), "正在查询");
}

TEST_F(ProgressOverlayCustomTest, TwoBusyMessagesOneHideRemovesBoth) {
    ProgressOverlayCustom::show("第一");
    ProgressOverlayCustom::show("第二");
    auto all = overlays();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(delegate->hud, all[1]);
    EXPECT_EQ(all[1]->labelText(), "第二");
    EXPECT_EQ(all[1]->mode(), ProgressOverlay::Indeterminate);
    ProgressOverlayCustom::hide();
    ASSERT_TRUE(waitUntil([&] { return overlays().empty(); }));
}

TEST_F(ProgressOverlayCustomTest, PromptsShowTheirTextsAndHideAfterTheDelay) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* label;
        const char* details;
        float yOffset;
        double detailsFontSize;
    };
    const Case cases[] = {
        {"prompt", [] { ProgressOverlayCustom::prompt("请输入金额"); }, "请输入金额", "", -32, 12},
        {"prompt offset", [] { ProgressOverlayCustom::prompt("手机号码有误", 40); }, "手机号码有误", "", 40, 12},
        {"title", [] { ProgressOverlayCustom::promptTitle("卡号错误", "请重新输入卡号"); }, "卡号错误",
         "请重新输入卡号", 0, 18},
        {"net", [] { ProgressOverlayCustom::promptNetFailed(); }, "网络请求失败", "", -32, 12},
        {"data", [] { ProgressOverlayCustom::promptDataError(); }, "异常数据", "", -32, 12},
        {"no more", [] { ProgressOverlayCustom::promptNoMoreData(); }, "没有更多的数据了！", "", -32, 12},
        {"empty", [] { ProgressOverlayCustom::prompt(""); }, "", "", -32, 12},
    };
    for (const auto& c : cases) {
        // Taken before the prompt arms its hide: a lower bound of the delay however late this
        // thread runs after the call.
        const TimePoint asked = Clock::now();
        c.call();
        auto hud = ProgressOverlay::HUDForView(delegate->window);
        ASSERT_TRUE(hud) << c.name;
        EXPECT_EQ(hud->mode(), ProgressOverlay::Text) << c.name;
        EXPECT_EQ(hud->labelText(), c.label) << c.name;
        EXPECT_EQ(hud->detailsLabelText(), c.details) << c.name;
        EXPECT_EQ(hud->yOffset, c.yOffset) << c.name;
        EXPECT_EQ(hud->detailsLabelFont().pointSize(), c.detailsFontSize) << c.name;
        EXPECT_EQ(hud->alpha(), 1) << c.name;
        EXPECT_NE(delegate->hud, hud) << c.name;  // prompts are not remembered
        ASSERT_TRUE(waitUntil([&] { return hud->isFinished(); })) << c.name;
        EXPECT_GE(toSeconds(Clock::now() - asked), ProgressOverlayCustom::promptDelay) << c.name;
        // Hidden but left on the window until the next hide removes it.
        EXPECT_EQ(hud->superview(), delegate->window.get()) << c.name;
        ProgressOverlayCustom::hide();
        ASSERT_TRUE(waitUntil([&] { return overlays().empty(); })) << c.name;
    }
}

TEST_F(ProgressOverlayCustomTest, PromptPanelSitsAboveTheCentre) {
    ProgressOverlayCustom::prompt("请输入金额");
    auto hud = ProgressOverlay::HUDForView(delegate->window);
    hud->layoutIfNeeded();
    EXPECT_NEAR(hud->label()->frame().midY(), 568 / 2.0 - 32, 1);
    ProgressOverlayCustom::promptTitle("标题", "说明");
    auto titled = ProgressOverlay::HUDForView(delegate->window);
    titled->layoutIfNeeded();
    const double top = titled->label()->frame().minY() - titled->margin;
    const double bottom = titled->detailsLabel()->frame().maxY() + titled->margin;
    EXPECT_NEAR((top + bottom) / 2, 568 / 2.0, 1);
    ProgressOverlayCustom::hide();
}

// A refusal's message still showing over the next screen: the tap meant for that screen's button
// reaches it while the message comes in, while it stands and while it fades out.
TEST_F(ProgressOverlayCustomTest, APromptLeavesTheTouchesToTheScreenUnderIt) {
    auto button = std::make_shared<Button>(delegate->window->bounds());
    int taps = 0;
    button->addTarget(this, [&](Control&) { ++taps; }, TouchUpInside);
    delegate->window->addSubview(button);
    const std::pair<const char*, std::function<void()>> prompts[] = {
        {"prompt", [] { ProgressOverlayCustom::prompt("正在交易，请稍后再试"); }},
        {"prompt on a view", [&] { ProgressOverlayCustom::prompt("请输入金额", button, {160, 100}); }},
        {"title", [] { ProgressOverlayCustom::promptTitle("", "卡号不合法,请重新插卡"); }},
    };
    for (const auto& [name, raise] : prompts) {
        taps = 0;
        raise();
        auto hud = ProgressOverlay::HUDForView(delegate->window);
        ASSERT_TRUE(hud && hud->isAppearing()) << name;
        ASSERT_TRUE(UIDriver::tapAtOnce(button));
        EXPECT_EQ(taps, 1) << name << ": coming in";
        UIDriver::waitForEntrances();
        ASSERT_FALSE(hud->isAppearing()) << name;
        ASSERT_TRUE(UIDriver::tapAtOnce(button));
        EXPECT_EQ(taps, 2) << name << ": after its entrance";
        hud->hide(true);
        ASSERT_TRUE(hud->isLeaving()) << name;
        ASSERT_TRUE(UIDriver::tapAtOnce(button));
        EXPECT_EQ(taps, 3) << name << ": fading out";
        ProgressOverlayCustom::hide();
        ASSERT_TRUE(waitUntil([&] { return overlays().empty(); })) << name;
    }
}

TEST_F(ProgressOverlayCustomTest, WithoutADelegateWindowNothingShows) {
    Application::shared().setDelegate(std::make_shared<ApplicationDelegate>());
    ProgressOverlayCustom::show("忙");
    ProgressOverlayCustom::prompt("提示");
    ProgressOverlayCustom::hide();
    EXPECT_TRUE(overlays().empty());
}
