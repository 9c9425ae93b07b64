// The result screen: picture and text colour per outcome, the reversal of a result that
// needs one (started only when no other trade runs, waiting with the button hidden
// otherwise), its success and its failure, and the way back to the root.
#include <gtest/gtest.h>

#include "core/TradeError.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "tests/ui/trade/support/PromptingTrade.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "trade/engine/ReaderHold.h"
#include "trade/services/ServiceSettlement.h"
#include "ui/trade/ResultView.h"

using namespace pos;
using platform::UIDriver;
using test::PromptingTrade;

namespace {

// A test hands showResult an outcome and then looks at the screen it built. The reversal trade
// comes from a callback that hands out a PromptingTrade, which the test ends by hand through
// reversal->end(), so the state in the middle of a reversal can be checked. reversedTraces grows
// over the whole test, and reversal stays null until the callback has run.
class ResultViewTest : public test::ScreenFixture {
protected:
    // The result and the reversal maker are set before the push, because the screen deals with a
    // needed reversal as it appears. After settle() a caller can check the recorded traces and the
    // button straight away.
    void showResult(const TradeResult& result) {
        root = std::make_shared<platform::ViewController>();
        show(root);
        screen = std::make_shared<ResultView>();
        screen->setTradeResult(result);
        screen->setReversalMaker([this](const TradeResult& reversed) {
            reversedTraces.push_back(reversed.traceNumber);
            // The test and the screen share this one object, which lets the test count its starts
            // and decide how and when it ends.
            reversal = PromptingTrade::make();
            return reversal;
        });
        navigation->pushViewController(screen, false);
        settle();
    }
    // needVoid is what asks the screen for a reversal. The trace number 17 is there to be
    // recognised when the maker is called with this result.
    static TradeResult unknownOutcome() {
        TradeResult result = PromptingTrade::failure("FF02");
        result.needVoid = true;
        result.traceNumber = 17;
        result.transactionType = 901;
        return result;
    }
    bool buttonShown() { return !screen->backBtn()->isHidden(); }
    // The picture shown, compared by its pixels (mark and ground) with the named one.
    bool shows(const char* picture) {
        auto shown = screen->icon()->image();
        auto named = platform::Image::named(picture);
        // A picture missing on either side counts as not shown, so a wrong name fails the
        // expectation instead of dereferencing null.
        if (!shown || !named) return false;
        // Three sample points stand for the whole picture, so pictures that differ only elsewhere
        // would count as equal.
        for (const auto& [x, y] : {std::pair{50, 50}, std::pair{20, 50}, std::pair{50, 80}})
            if (shown->pixel(x, y) != named->pixel(x, y)) return false;
        return true;
    }

    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<ResultView> screen;
    std::shared_ptr<PromptingTrade> reversal;
    std::vector<int32_t> reversedTraces;
};

}  // namespace

// An outcome told as unknown is neither success nor failure: its own mark and colour.
TEST_F(ResultViewTest, PictureAndColourPerOutcome) {
    const platform::Color grey = platform::Color::white(0.4), red = platform::Color::rgb(1, 0, 0),
                          amber = platform::Color::rgb255(190, 110, 0);
    // Built from an approval with only the code and the words changed, so the red picture has to
    // follow from the return code.
    TradeResult declined = PromptingTrade::approval();
    declined.returnCode = "51";
    declined.resultDescription = "余额不足";
    TradeResult unknown = PromptingTrade::failure("FF02");
    // This flag outranks the failure code: FF17 without it is shown red, while this failure turns
    // amber.
    unknown.outcomeUnknown = true;
    unknown.resultDescription = ServiceSettlement::kTransferUnknown;
    // A sign-in that could not settle a kept service: approved itself, its words unknown.
    TradeResult signedInUnsettled = PromptingTrade::approval();
    signedInUnsettled.outcomeUnknown = true;
    signedInUnsettled.resultDescription = std::string("00交易成功\n超级转账(私人转账) 流水号:7 ") +
                                          ServiceSettlement::kTransferUnknown;
    const struct {
        TradeResult result;
        const char* picture;
        platform::Color colour;
        const char* png;
    } cases[] = {
        {PromptingTrade::approval(), ResultView::kSuccessPicture, grey, "result_success.png"},
        {declined, ResultView::kFailedPicture, red, "result_declined.png"},
        {PromptingTrade::failure("FF17"), ResultView::kFailedPicture, red, "result_failure.png"},
        {unknown, ResultView::kUnknownPicture, amber, "result_unknown.png"},
        {signedInUnsettled, ResultView::kUnknownPicture, amber, "result_signin_unsettled.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        showResult(c.result);
        EXPECT_TRUE(shows(c.picture));
        EXPECT_EQ(screen->label2()->textColor(), c.colour);
        // The description is dereferenced unchecked, so every case added to the table must carry
        // one.
        EXPECT_TRUE(UIDriver::isTextVisible(*c.result.resultDescription));
        EXPECT_TRUE(UIDriver::isTextVisible(ResultView::kBackTitle));
        // The list is not cleared between cases, so this also covers the earlier ones. It shows
        // that outcomeUnknown without needVoid starts no reversal.
        EXPECT_TRUE(reversedTraces.empty());
        render(c.png);
    }
}

TEST_F(ResultViewTest, BackReturnsToTheRoot) {
    showResult(PromptingTrade::approval());
    ASSERT_TRUE(UIDriver::tapText(ResultView::kBackTitle));
    ASSERT_TRUE(waitFor([&] { return top() == root; }));
}

TEST_F(ResultViewTest, ReversalRunsBeforeTheOperatorCanLeave) {
    showResult(unknownOutcome());
    // Comparing the whole list proves both that the maker ran once and that it got trace 17. It is
    // an ASSERT because the next lines use reversal, which would otherwise be null.
    ASSERT_EQ(reversedTraces, std::vector<int32_t>{17});
    EXPECT_EQ(reversal->starts, 1);
    EXPECT_TRUE(screen->isAutoVoiding());
    EXPECT_FALSE(buttonShown());
    EXPECT_TRUE(UIDriver::isTextVisible(ResultView::kReversingText));
    EXPECT_FALSE(GlobleData::sharedInstance()->isIDLE());
    render("result_reversing.png");

    reversal->end(PromptingTrade::approval(), false);
    ASSERT_TRUE(waitFor([&] { return buttonShown(); }));
    EXPECT_FALSE(screen->isAutoVoiding());
    EXPECT_FALSE(screen->tradeResult().needVoid) << "a finished reversal is not run again";
    // The words are still those of the original failure; the approval that ended the reversal does
    // not replace them.
    EXPECT_TRUE(UIDriver::isTextVisible("交易失败[FF02]"));
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());

    // Appearing again starts nothing.
    navigation->pushViewController(std::make_shared<platform::ViewController>(), false);
    navigation->popViewController(false);
    // Gives a second reversal the chance to start before the count is checked.
    settle();
    EXPECT_EQ(reversedTraces.size(), 1u);
}

TEST_F(ResultViewTest, ReversalWaitsForTheRunningTradeWithTheButtonHidden) {
    // Holding the reader is what makes another trade count as running, so this must be taken
    // before the screen appears.
    auto otherRoad = ReaderHold::take();  // another trade runs
    ASSERT_TRUE(otherRoad);
    showResult(unknownOutcome());
    EXPECT_TRUE(UIDriver::isTextVisible(ResultView::kReversingText));
    EXPECT_FALSE(buttonShown());
    // The condition is never true, so the loop runs for the full two seconds, long enough for a
    // reversal that ignored the hold to show itself.
    platform::RunLoop::main()->runUntil([] { return false; }, platform::seconds(2));
    ASSERT_NE(reversal, nullptr);
    // Creating and starting are separate steps: the trade already exists here but has not been
    // started.
    EXPECT_EQ(reversal->starts, 0);
    EXPECT_FALSE(buttonShown());

    otherRoad.reset();  // the other trade ends
    ASSERT_TRUE(waitFor([&] { return reversal->starts == 1; }));
    // The waiting trade itself was started; the maker was not asked for a second one.
    EXPECT_EQ(reversedTraces.size(), 1u);
    EXPECT_FALSE(buttonShown());
    EXPECT_FALSE(GlobleData::sharedInstance()->isIDLE());
    reversal->end(PromptingTrade::approval(), false);
    ASSERT_TRUE(waitFor([&] { return buttonShown(); }));
}

TEST_F(ResultViewTest, FailedReversalShowsItsFailure) {
    showResult(unknownOutcome());
    TradeResult failed = PromptingTrade::failure("FF15");
    failed.transactionTypeName = "冲正";
    reversal->end(failed, true);
    // The button comes back after a failed reversal too, so the operator is not kept on the
    // screen.
    ASSERT_TRUE(waitFor([&] { return buttonShown(); }));
    EXPECT_FALSE(screen->isAutoVoiding());
    EXPECT_NE(screen->label2()->text().find(ResultView::kReversalFailedText), std::string::npos);
    // The code shown is the reversal's own FF15, next to the fixed words for a failed reversal.
    EXPECT_NE(screen->label2()->text().find("FF15"), std::string::npos);
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    render("result_reversal_failed.png");
}

TEST_F(ResultViewTest, NoReversalNeededCreatesNone) {
    showResult(PromptingTrade::failure("FF17"));
    EXPECT_TRUE(reversedTraces.empty());
    // No wait is needed here: without a reversal the button is there as soon as the screen has
    // settled.
    EXPECT_TRUE(buttonShown());
}

// The result text shows whole, however long: the name of the settings copy kept aside (one
// long unbroken word) wraps by character, and the longest texts the trades end with fit.
TEST_F(ResultViewTest, EveryResultTextShowsWhole) {
    const std::string signedIn = "00交易成功\n设置信息已损坏,已另存为defaults.json.damaged-1781234567";
    const std::vector<std::string> texts = {
        signedIn,
        "00交易成功\n设置信息已损坏,已另存为defaults.json.damaged-1781234567.journal",
        pos::TradeError::getTradeErrorDesc("FF17"),
        pos::TradeError::getTradeErrorDesc("FF43") + "\n" + pos::TradeError::getTradeErrorDesc("<6985>"),
        pos::TradeError::getTradeErrorDesc("FF06"),
        "账号:622202*********0128\n信用卡账号:439226******5678\n还款金额:100.00\n交易处理状态:处理中",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        TradeResult result = PromptingTrade::failure("FF40");
        result.resultDescription = text;
        showResult(result);
        // The label must hold the exact text first, or showsWholeText could pass on a shortened
        // one.
        EXPECT_EQ(screen->label2()->text(), text);
        EXPECT_TRUE(screen->label2()->showsWholeText());
        if (text == signedIn) render("result_settings_set_aside.png");
    }
}

// On the smallest screen the words of a sign-in that settles many services wrap, each line
// whole: the label is as tall as the wrapped words and the scroll view reaches its last line.
TEST_F(ResultViewTest, ManyLongSettledLinesWrapWholeAndScrollIntoView) {
    // Set before showResult, so the screen is laid out at this size.
    platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 480));
    for (int services : {3, 10}) {
        SCOPED_TRACE(services);
        std::string words = "00交易成功";
        for (int i = 1; i <= services; ++i)
            words += "\n超级转账(私人转账) 流水号:" + std::to_string(100000 + i) + " " + ServiceSettlement::kTransferUnknown;
        TradeResult result = PromptingTrade::approval();
        result.resultDescription = words;
        showResult(result);

        const auto label = screen->label2();
        const auto scroll = screen->wordsScroll();
        ASSERT_EQ(label->text(), words);
        EXPECT_TRUE(label->showsWholeText()) << label->frame().height();
        // The half point allows for rounding in the layout.
        EXPECT_GE(scroll->contentSize().height + 0.5, label->frame().maxY());
        // Drags up by the label's full bottom edge, which is more than needed: with a bottom at
        // 900 and a visible height of 300, an offset of 600 already shows the last line.
        UIDriver::panView(scroll, {0, -label->frame().maxY()});
        EXPECT_TRUE(waitFor([&] {
            // The offset plus the visible height is the lowest content point in view. In the same
            // example this holds from an offset of 599.5.
            return scroll->contentOffset().y + scroll->bounds().height() + 0.5 >= label->frame().maxY();
        })) << scroll->contentOffset().y;
        if (services == 10) render("result_ten_settled_services.png");
    }
}
