// The card wait of each paid service asks the reader and the phone only for the ways the
// service takes, and a card presented another way is refused at once, before any PIN, with
// words that name the ways asked.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/TradeError.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/services/TelephoneRecharge2Trade.h"
#include "trade/services/TelephoneRechargeTrade.h"
#include "trade/services/TexiTrade.h"

using sim::ReaderCard;
using trade_test::Offline;
using trade_test::Report;

namespace {

// Runs four paid service trades in turn against the simulated reader, each met by a card its
// service does not take. The helpers build a trade ready to start, and presentedWhileWaiting
// drives it: it waits for the reader's prompt, presents the card and turns the main queue until
// the trade reports. The test then compares the report, the phone's prompts, the reader's screen
// and the reader's answer to the card wait. All cases share one reader handler, so its command
// history grows from case to case.
class ServiceCardWaysTest : public service_test::ServiceSuite {
protected:
    template <typename TopUp>
    std::shared_ptr<pos::AbstractTrade> topUp() {
        auto trade = configured(Offline<TopUp>::make());
        trade->amount = "50";
        trade->telephoneNO = "13800138000";
        return trade;
    }
    std::shared_ptr<pos::AbstractTrade> taxiFare() {
        auto trade = configured(Offline<pos::TexiTrade>::make());
        // TexiTrade serves more than one fare type, so the type is set here together with its
        // business code.
        trade->tradeType = pos::TexiTrade::kTradeTypeFixed;
        trade->businessCode = "1500000012";
        trade->amount = "30.00";
        trade->addi_amount = "2.00";
        return trade;
    }
    bool readerShows(const std::string& line) const {
        const auto shown = handler->screen();
        // Whole lines are compared, so "请刷卡" does not match a screen line "请刷卡 / 插卡": a prompt
        // offering more ways than expected fails.
        return std::find(shown.begin(), shown.end(), line) != shown.end();
    }
    // Starts the trade with no card in the reader, presents `card` once the reader asks for
    // one and returns the report; `prompts` gets what the phone showed. Every callback runs
    // on the main queue, which the test turns.
    Report presentedWhileWaiting(const std::shared_ptr<pos::AbstractTrade>& trade, const std::string& readerPrompt,
                                 const ReaderCard& card, std::vector<std::string>& prompts) {
        // A list rather than a single report, so that a trade reporting twice is noticed.
        std::vector<Report> reports;
        trade->onTradeProgress = [&prompts](const std::string& text) { prompts.push_back(text); };
        trade->onTradeSuccess = [&reports](const pos::TradeResult& r) { reports.push_back({true, r, true}); };
        trade->onTradeFailed = [&reports](const pos::TradeResult& r) { reports.push_back({false, r, true}); };
        // The case before left its card presented; with it still there the trade would not start
        // on an empty reader.
        handler->removeCard();
        trade->start();
        EXPECT_TRUE(trade_test::runUntil([&] { return readerShows(readerPrompt); })) << readerPrompt;
        handler->presentCard(card);
        EXPECT_TRUE(trade_test::runUntil([&] { return !reports.empty(); })) << "no report";
        // The condition never holds, so this turns the queue for its whole limit and gives a
        // second report time to arrive before the count.
        trade_test::runUntil([] { return false; }, 1);
        EXPECT_EQ(reports.size(), 1u) << "one report per trade";
        // The expectations above do not stop the function, so the list may be empty here, and
        // front() on an empty list is undefined.
        return reports.empty() ? Report{} : reports.front();
    }
};

TEST_F(ServiceCardWaysTest, EachServiceAsksForItsOwnWaysAndRefusesAnotherAtOnce) {
    struct Case {
        const char* name;
        // A function, so each trade is built only when its case runs, not while the table is
        // filled.
        std::function<std::shared_ptr<pos::AbstractTrade>()> make;
        const char* readerPrompt;
        const char* phonePrompt;
        ReaderCard presented;
        const char* refusedLine;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"first provider's top-up, chip", [&] { return topUp<pos::TelephoneRechargeTrade>(); }, "请刷卡", "请刷卡",
         ReaderCard::chip(), "不支持插卡", "FF18"},
        {"second provider's top-up, tap", [&] { return topUp<pos::TelephoneRecharge2Trade>(); }, "请刷卡", "请刷卡",
         ReaderCard::contactless(), "不支持挥卡", "FF18"},
        {"repayment, chip", [&] { return repayment("100.00", "4392260012345678"); }, "请刷卡", "请刷卡",
         ReaderCard::chip(), "不支持插卡", "FF18"},
        {"taxi fare, tap", [&] { return taxiFare(); }, "请刷卡 / 插卡", "请刷卡或插IC卡", ReaderCard::contactless(),
         "不支持挥卡", "FF41"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases' waits stay in the history, so each case is measured by the difference.
        const size_t waitsBefore = handler->commandsOf(0x01, 0x01).size();
        std::vector<std::string> prompts;
        const Report report = presentedWhileWaiting(c.make(), c.readerPrompt, c.presented, prompts);
        EXPECT_FALSE(report.success);
        EXPECT_EQ(report.result.returnCode, c.code);
        EXPECT_EQ(report.result.resultDescription, pos::TradeError::getTradeErrorDesc(c.code));
        EXPECT_FALSE(report.result.needVoid);
        EXPECT_NE(std::find(prompts.begin(), prompts.end(), c.phonePrompt), prompts.end())
            << "the phone asks for the same ways as the reader";
        EXPECT_TRUE(readerShows(c.refusedLine) && readerShows(c.readerPrompt));
        const auto waits = handler->commandsOf(0x01, 0x01);
        // Exactly one more: the refusal must not open a second card wait. It is an ASSERT because
        // back() below needs an entry.
        ASSERT_EQ(waits.size(), waitsBefore + 1);
        EXPECT_EQ(waits.back().answer, (platform::Bytes{0x8E, 0x50})) << "refused as presented, not timed out";
    }
    // Checked after the loop, so these two cover all four cases together: no PIN command reached
    // the reader and no payment request reached the host.
    EXPECT_EQ(handler->commandsOf(0x8A, 0x03).size(), 0u) << "no PIN asked";
    for (int type : {916, 918, 911, 934}) EXPECT_TRUE(requestsOfType(type).empty()) << type;
}

}  // namespace
