// The payment host as its own program, killed (SIGKILL) at chosen points of a sale, a void, a
// refund or the reversal of a lost one, and started again on the same journal: after the app's
// recovery run (a sign-in, then the reversals it still owes) the journal's net debit of the
// card, and the state of every sale, are what the app reported approved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/host/HostJournal.h"
#include "tests/trade/engine/support/HostKillSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/RevokeTrade.h"
#include "trade/engine/VOIDTrade.h"

namespace {

using trade_test::Offline;
using trade_test::Report;
using SaleState = sim::HostJournal::TradeState;

class HostKillTest : public trade_test::HostKillSuite {
protected:
    // A void (902, with the PIN) or a refund (903) of `cents` of the sold trade.
    Report afterSale(int type, const Report& sold, int64_t cents) {
        handler->presentCard(sim::ReaderCard::stripe());
        std::shared_ptr<pos::VOIDTrade> trade;
        if (type == pos::VOIDTrade::kTradeType) {
            handler->typePin(kPin);
            trade = configured(Offline<pos::VOIDTrade>::make());
        } else {
            trade = configured(Offline<pos::RevokeTrade>::make());
        }
        trade->amount = yuan(cents);
        trade->oldTrace = sold.result.traceNumber;
        trade->oldRetriRefNum = sold.result.retriRefNumber;
        trade->businessCode = "0000000001";
        return run(trade);
    }
};

TEST_F(HostKillTest, HostKilledAtEachPointOfASaleLeavesTheNetDebitTheAppReported) {
    int64_t approved = 0;
    int64_t amount = 100;
    for (const char* point : {"before-booking", "inside-booking", "after-booking", "before-reply"}) {
        SCOPED_TRACE(point);
        // The host dies the second time a sale reaches the point.
        auto host = startHost(std::string("901:") + point + ":2");
        ASSERT_TRUE(host->running());
        signIn();
        const Report first = sale(amount);
        ASSERT_EQ(first.result.returnCode, "00");
        approved += amount;
        amount += 100;
        const Report lost = sale(5000);
        EXPECT_FALSE(lost.success);
        EXPECT_TRUE(lost.result.needVoid) << lost.result.returnCode.value_or("");
        EXPECT_TRUE(host->killed());
        EXPECT_EQ(pos::PendingReversal::entries().size(), 1u);
    }
    auto host = startHost("");
    ASSERT_TRUE(host->running());
    signIn();
    EXPECT_TRUE(pos::PendingReversal::entries().empty()) << "every owed reversal was taken";
    const Report last = sale(amount);
    ASSERT_EQ(last.result.returnCode, "00");
    approved += amount;

    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(kKilledCardPan), approved);
    // Every trace names one trade of the terminal.
    std::vector<int64_t> traces;
    for (const auto& trade : oracle.trades()) traces.push_back(trade.trace);
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(std::adjacent_find(traces.begin(), traces.end()), traces.end()) << "a trace handed out twice";
}

// A void or refund killed at each point, the second time one reaches it: the first is answered
// after the restart before, the second is lost and owed back. After recovery a sale is voided,
// or refunded by the amount, exactly when the app reported its void or refund approved.
TEST_F(HostKillTest, HostKilledAtEachPointOfAVoidOrRefundLeavesEachSaleAsTheAppReported) {
    struct Kind {
        int type;
        int64_t sold;
        int64_t taken;
    };
    struct Outcome {
        int type;
        int64_t saleTrace;
        int64_t taken;
        bool approved;
    };
    std::vector<Outcome> outcomes;
    int64_t approvedDebit = 0;
    for (const Kind kind : {Kind{pos::VOIDTrade::kTradeType, 700, 700}, Kind{pos::RevokeTrade::kTradeType, 900, 400}}) {
        for (const char* point : kKillPoints) {
            SCOPED_TRACE(std::to_string(kind.type) + " " + point);
            auto host = startHostDyingAt(kind.type, point, 2);
            ASSERT_TRUE(host->running());
            signIn();
            for (int attempt = 0; attempt < 2; ++attempt) {
                const Report sold = sale(kind.sold);
                ASSERT_EQ(sold.result.returnCode, "00");
                const Report after = afterSale(kind.type, sold, kind.taken);
                outcomes.push_back({kind.type, sold.result.traceNumber, kind.taken, after.success});
                approvedDebit += kind.sold - (after.success ? kind.taken : 0);
                EXPECT_EQ(after.success, attempt == 0) << after.result.returnCode.value_or("");
                if (!after.success) EXPECT_TRUE(after.result.needVoid) << after.result.returnCode.value_or("");
            }
            EXPECT_TRUE(host->killed());
            EXPECT_EQ(pos::PendingReversal::entries().size(), 1u);
        }
    }
    const auto host = recover();

    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(kKilledCardPan), approvedDebit);
    const auto trades = oracle.trades();
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(std::to_string(outcome.type) + " of the sale " + std::to_string(outcome.saleTrace));
        const auto sale = std::find_if(trades.begin(), trades.end(), [&](const auto& trade) {
            return trade.transType == 901 && trade.trace == outcome.saleTrace;
        });
        ASSERT_NE(sale, trades.end());
        const bool voided = outcome.approved && outcome.type == pos::VOIDTrade::kTradeType;
        const bool refunded = outcome.approved && outcome.type == pos::RevokeTrade::kTradeType;
        EXPECT_EQ(sale->state, voided ? SaleState::Voided : refunded ? SaleState::Refunded : SaleState::Approved);
        EXPECT_EQ(sale->refunded, refunded ? outcome.taken : 0);
    }
}

// The reversal of a lost void or refund killed in its turn, at each point of its own message
// and where it reads the sale back ("reading-trade", before the type is known): the app keeps
// owing it, the next start takes it, and every sale stands whole.
TEST_F(HostKillTest, HostKilledWhileReversingALostVoidOrRefundLeavesTheSaleWhole) {
    std::vector<int64_t> saleTraces;
    int64_t soldCents = 0;
    std::vector<std::pair<int, std::string>> reversalKills;
    for (const char* point : kKillPoints) reversalKills.emplace_back(pos::AutoVOID::kTradeType, point);
    reversalKills.emplace_back(0, "reading-trade");
    for (const int type : {pos::VOIDTrade::kTradeType, pos::RevokeTrade::kTradeType}) {
        for (const auto& [killedType, point] : reversalKills) {
            SCOPED_TRACE(std::to_string(type) + " reversed, killed at " + std::to_string(killedType) + ":" + point);
            {
                auto host = startHostDyingAt(type, "after-booking", 1);
                ASSERT_TRUE(host->running());
                signIn();
                const Report sold = sale(500);
                ASSERT_EQ(sold.result.returnCode, "00");
                saleTraces.push_back(sold.result.traceNumber);
                soldCents += 500;
                EXPECT_TRUE(afterSale(type, sold, 500).result.needVoid);
                EXPECT_TRUE(host->killed());
            }
            auto host = startHostDyingAt(killedType, point.c_str(), 1);
            ASSERT_TRUE(host->running());
            signIn();
            EXPECT_TRUE(host->killed());
            EXPECT_EQ(pos::PendingReversal::entries().size(), 1u) << "the reversal is owed still";
        }
    }
    const auto host = recover();

    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(kKilledCardPan), soldCents);
    const auto trades = oracle.trades();
    for (const int64_t trace : saleTraces) {
        SCOPED_TRACE("the sale " + std::to_string(trace));
        const auto sale = std::find_if(trades.begin(), trades.end(), [&](const auto& trade) {
            return trade.transType == 901 && trade.trace == trace;
        });
        ASSERT_NE(sale, trades.end());
        EXPECT_EQ(sale->state, SaleState::Approved);
        EXPECT_EQ(sale->refunded, 0);
    }
}

// Every MAC'd request the journal kept, as (batch, trace): a request without a batch is of the
// terminal's one batch, 000001.
std::vector<std::pair<std::string, int64_t>> journaledTraces(const sim::HostJournal& journal) {
    std::vector<std::pair<std::string, int64_t>> traces;
    for (const auto& message : journal.messages()) {
        if (message.port != "trade" || message.direction != "in" || message.transType == 900) continue;
        if (message.body.size() < 8) continue;
        const platform::Bytes text(message.body.begin(), message.body.end() - 8);
        const auto json = platform::Json::parse(platform::TextEncoding::fromGB18030(text).value_or(""), nullptr, false);
        if (!json.is_object() || !json.contains("trace")) continue;
        traces.emplace_back(json.value("lBatchNo", std::string("000001")), json.value("trace", int64_t{0}));
    }
    return traces;
}

TEST_F(HostKillTest, HostKilledBetweenJournalingARequestAndNotingItsTraceHandsOutNoTraceTwice) {
    {
        auto host = startHost("901:journaled:1");
        ASSERT_TRUE(host->running());
        signIn();
        const Report lost = sale(5000);
        EXPECT_FALSE(lost.success);
        EXPECT_TRUE(host->killed());
    }
    const int64_t lostTrace = [&] {
        sim::HostJournal kept(journal);
        return kept.messagesOfType(901).empty() ? int64_t{0} : journaledTraces(kept).back().second;
    }();
    ASSERT_GT(lostTrace, 0) << "the sale was journaled before the host died";

    auto host = startHost("");
    ASSERT_TRUE(host->running());
    const Report again = signIn();
    EXPECT_GE(again.result.traceNumber, lostTrace) << "the restarted host knows the trace the sale used";
    EXPECT_TRUE(pos::PendingReversal::entries().empty());
    for (int64_t cents : {100, 200}) EXPECT_EQ(sale(cents).result.returnCode, "00");

    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(kKilledCardPan), 300);
    auto traces = journaledTraces(oracle);
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(std::adjacent_find(traces.begin(), traces.end()), traces.end())
        << "a trace sent twice in a batch: " << ::testing::PrintToString(traces);
}

}  // namespace
