// The print wait screen on the shortened clock: the countdown and the host's answer stopping
// it, the printing indicator, the paper-out question answering the trade once per question,
// and nothing reaching the screen once it has gone.
#include <gtest/gtest.h>

#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "tests/ui/trade/support/PromptingTrade.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "ui/trade/BaseTradeViewController.h"
#include "ui/trade/WaitView.h"

using namespace pos;
using platform::UIDriver;
using test::PromptingTrade;

namespace {

// Starts every test with the wait screen on top of the navigation stack. The tests then call base
// as the trade would, and read the result off that screen or off the counters the trade keeps.
class WaitViewTest : public test::ScreenFixture {
protected:
    // base is shown and tied to the trade before willConnect, because the wait screen is expected
    // to appear as the result of that call.
    void SetUp() override {
        ScreenFixture::SetUp();
        base = std::make_shared<BaseTradeViewController>();
        show(base);
        base->answerPromptsOf(*trade);
        trade->willConnect(901);
        // The cast gives null until the push has put the wait screen on top, so that is tested
        // before the indicator is asked for.
        ASSERT_TRUE(waitFor([&] { return wait() != nullptr && wait()->printerPrgressHUD() != nullptr; }));
    }
    // Null whenever another screen is on top. countdown() and alert() use the result unchecked, so
    // they are for tests whose wait screen is still there.
    std::shared_ptr<WaitView> wait() { return std::dynamic_pointer_cast<WaitView>(top()); }
    std::string countdown() { return wait()->timeLabel()->text(); }
    std::shared_ptr<platform::AlertController> alert() {
        return std::dynamic_pointer_cast<platform::AlertController>(wait()->presentedViewController());
    }

    std::shared_ptr<PromptingTrade> trade = PromptingTrade::make();
    std::shared_ptr<BaseTradeViewController> base;
};

}  // namespace

// The pushed screen may have ticked already while it slid in, so the first seconds are watched
// on a screen loaded here: every tick is one run-loop event and the predicate sees each value.
TEST_F(WaitViewTest, CountsDownUntilTheHostAnswers) {
    auto fresh = std::make_shared<WaitView>();
    fresh->view();
    EXPECT_EQ(fresh->timeLabel()->text(), "倒计时:") << "no count before the first second";
    // Each change of text is appended, so the comparison below also catches a skipped second: 119
    // followed by 117 would leave a list one entry short.
    std::vector<std::string> shown{fresh->timeLabel()->text()};
    ASSERT_TRUE(waitFor([&] {
        if (fresh->timeLabel()->text() != shown.back()) shown.push_back(fresh->timeLabel()->text());
        return shown.back() == "倒计时:117";
    }));
    EXPECT_EQ(shown, (std::vector<std::string>{"倒计时:", "倒计时:119", "倒计时:118", "倒计时:117"}));

    const std::string before = countdown();
    // Asking for a numbered text here is what lets std::stoi below parse the remainder. The prefix
    // is cut by its length in bytes, which is also how substr counts.
    ASSERT_TRUE(waitFor([&] { return countdown() != before && countdown() != "倒计时:"; }));
    const int seconds = std::stoi(countdown().substr(std::string("倒计时:").size()));
    EXPECT_LT(seconds, WaitView::kLimitSeconds);
    ASSERT_TRUE(waitFor([&] { return countdown() == "倒计时:" + std::to_string(seconds - 1); }));
    render("wait_countdown.png");
    base->didConnectNetwork(901);
    const std::string frozen = countdown();
    EXPECT_FALSE(wait()->isCountingDown());
    // The predicate never holds, so the run loop turns for the whole three seconds and a timer
    // still running would change the text.
    platform::RunLoop::main()->runUntil([] { return false; }, platform::seconds(3));
    EXPECT_EQ(countdown(), frozen);
}

TEST_F(WaitViewTest, StopsAtZeroAndStays) {
    ASSERT_TRUE(waitFor([&] { return countdown() == "倒计时:0"; }));
    EXPECT_FALSE(wait()->isCountingDown());
    EXPECT_EQ(wait()->limit(), 0);
}

TEST_F(WaitViewTest, PrintingIndicatorFollowsThePrinter) {
    base->tradeWillPrintSlip(trade);
    ASSERT_TRUE(UIDriver::waitForText(WaitView::kPrintingText, kWait));
    render("wait_printing.png");
    base->tradeDidPrintSlip(trade);
    ASSERT_TRUE(waitFor([&] { return !UIDriver::isTextVisible(WaitView::kPrintingText); }));
    // The indicator is brought back so that the failure has something to take down; without this
    // the last wait would pass at once.
    base->tradeWillPrintSlip(trade);
    ASSERT_TRUE(UIDriver::waitForText(WaitView::kPrintingText, kWait));
    base->tradePrintSlipError(trade, "FFFF", "打印失败");
    ASSERT_TRUE(waitFor([&] { return !UIDriver::isTextVisible(WaitView::kPrintingText); }));
}

TEST_F(WaitViewTest, PaperOutAnswersTheTradeOncePerQuestion) {
    const struct {
        const char* choice;
        int reloaded, givenUp;
    } cases[] = {{WaitView::kReprintTitle, 1, 0}, {WaitView::kGiveUpTitle, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        // One trade serves both cases, so the counters go back to zero before each question.
        trade->paperReloaded = trade->paperGivenUp = 0;
        // Printing begins first, so the indicator has a reason to be up when the paper runs out
        // and the question has to replace it.
        base->tradeWillPrintSlip(trade);
        trade->paperOut();
        ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->title(), WaitView::kPaperOutTitle);
        ASSERT_EQ(alert()->actions().size(), 2u);
        EXPECT_EQ(alert()->actions()[0]->title, WaitView::kGiveUpTitle);
        EXPECT_EQ(alert()->actions()[1]->title, WaitView::kReprintTitle);
        EXPECT_TRUE(waitFor([] { return !UIDriver::isTextVisible(WaitView::kPrintingText); }));
        if (c.reloaded) render("wait_paper_out.png");
        // Keeps the alert alive once the screen has let go of it, for the presses that follow.
        auto question = alert();
        ASSERT_TRUE(UIDriver::pressAlertButton(c.choice));
        // Fires both buttons after the choice is made. For the reprint case the counts must still
        // end at 1 and 0, not 2 and 1.
        for (const auto& action : question->actions()) question->triggerAction(action);  // a late second press
        ASSERT_TRUE(waitFor([&] { return alert() == nullptr; }));
        EXPECT_EQ(trade->paperReloaded, c.reloaded);
        EXPECT_EQ(trade->paperGivenUp, c.givenUp);
    }
}

TEST_F(WaitViewTest, GoneScreenHearsNothing) {
    // Taken before the push, since wait() returns null once a plain controller is on top.
    auto gone = wait();
    navigation->pushViewController(std::make_shared<platform::ViewController>(), false);
    settle();
    base->tradeWillPrintSlip(trade);
    trade->paperOut();
    settle();
    EXPECT_EQ(gone->presentedViewController(), nullptr);
    EXPECT_EQ(trade->paperReloaded + trade->paperGivenUp, 0);
    EXPECT_EQ(gone->printerPrgressHUD(), nullptr);
}
