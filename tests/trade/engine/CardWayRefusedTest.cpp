// test-labels: threads
// A trade that takes stripe and chip only (the balance query): its reader asks for a swipe or
// an insert, and a tapped card is refused at once, with words on the reader and on the phone,
// instead of waiting out the card wait.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/TradeError.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/BalanceTrade.h"

using trade_test::Offline;
using trade_test::Report;

namespace {

class CardWayRefusedTest : public trade_test::SignedInHostSuite {
protected:
    std::shared_ptr<pos::BalanceTrade> balanceQuery() {
        auto trade = configured(Offline<pos::BalanceTrade>::make());
        trade->amount = "000000000000";
        trade->businessCode = "0000000001";
        return trade;
    }
    bool shows(const std::string& line) const {
        const auto shown = handler->screen();
        return std::find(shown.begin(), shown.end(), line) != shown.end();
    }
};

TEST_F(CardWayRefusedTest, ATapDuringABalanceQueryIsRefusedAtOnceWithWordsOnReaderAndPhone) {
    handler->removeCard();
    auto trade = balanceQuery();
    std::optional<pos::TradeResult> failed;
    trade->onTradeFailed = [&](const pos::TradeResult& result) { failed = result; };
    trade->onTradeSuccess = [&](const pos::TradeResult&) { ADD_FAILURE() << "no balance without a card"; };
    trade->start();
    ASSERT_TRUE(trade_test::runUntil([&] { return shows("请刷卡 / 插卡"); }))
        << "the reader asks for a swipe or an insert only";

    handler->presentCard(sim::ReaderCard::contactless());
    // The card wait is answered while the tapped card lies there, long before its time-out.
    const auto waits = handler->commandsOf(0x01, 0x01);
    ASSERT_FALSE(waits.empty());
    ASSERT_EQ(waits.back().answer, (platform::Bytes{0x8E, 0x50}));
    ASSERT_TRUE(trade_test::runUntil([&] { return failed.has_value(); }));

    EXPECT_TRUE(shows("不支持挥卡") && shows("请刷卡 / 插卡")) << handler->screen().size();
    EXPECT_EQ(failed->returnCode, pos::AbstractTrade::kCodeCardWayRefused);
    EXPECT_EQ(failed->resultDescription, "该业务暂不支持挥卡[FF41],\n请刷卡或插IC卡,再进行交易")
        << "the words name the ways the wait asks for";
    EXPECT_TRUE(requestsOfType(905).empty()) << "nothing went to the host";
}

}  // namespace
