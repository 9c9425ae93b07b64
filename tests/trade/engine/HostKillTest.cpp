// test-shards: 14
// The payment host as its own program, killed (SIGKILL) at chosen points of a sale, a void, a
// refund or the reversal of a lost one, and started again on the same journal: after the app's
// recovery run (a sign-in, then the reversals it still owes) the journal's net debit of the
// card, and the state of every sale, are what the app reported approved.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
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

// A void (902) or refund (903), and the point of its message where the host dies.
struct AfterSaleKill {
    int type;
    const char* point;
};

void PrintTo(const AfterSaleKill& kill, std::ostream* out) { *out << kill.type << " killed at " << kill.point; }

class HostKillTest : public trade_test::HostKillSuite {
public:
    // A void and a refund killed at each point of a trade message, and at `extra` too.
    static std::vector<AfterSaleKill> afterSaleKills(const char* extra = nullptr) {
        std::vector<const char*> points(std::begin(kKillPoints), std::end(kKillPoints));
        if (extra) points.push_back(extra);
        std::vector<AfterSaleKill> kills;
        for (const int type : {pos::VOIDTrade::kTradeType, pos::RevokeTrade::kTradeType})
            for (const char* point : points) kills.push_back({type, point});
        return kills;
    }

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

    // The state the journal gives the sale of that trace, and what was refunded of it.
    void expectSale(const sim::HostJournal& oracle, int64_t trace, SaleState state, int64_t refunded) {
        SCOPED_TRACE("the sale " + std::to_string(trace));
        const auto trades = oracle.trades();
        const auto sale = std::find_if(trades.begin(), trades.end(), [&](const auto& trade) {
            return trade.transType == 901 && trade.trace == trace;
        });
        ASSERT_NE(sale, trades.end());
        EXPECT_EQ(sale->state, state);
        EXPECT_EQ(sale->refunded, refunded);
    }
};

// Each point of a kill is a case of its own, so that CTest's shards spread them.
std::string pointName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    std::erase(name, '-');
    return name;
}

class HostKillSaleTest : public HostKillTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostKillSaleTest, HostKilledAtThisPointOfASaleLeavesTheNetDebitTheAppReported) {
    const char* point = GetParam();
    {
        // The host dies the second time a sale reaches the point.
        auto host = startHost(std::string("901:") + point + ":2");
        ASSERT_TRUE(host->running());
        signIn();
        ASSERT_EQ(sale(100).result.returnCode, "00");
        const Report lost = sale(5000);
        EXPECT_FALSE(lost.success);
        EXPECT_TRUE(lost.result.needVoid) << lost.result.returnCode.value_or("");
        EXPECT_TRUE(host->killed());
        EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u);
    }
    const auto host = recover();
    ASSERT_EQ(sale(200).result.returnCode, "00");

    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(kKilledCardPan), 300);
    // Every trace names one trade of the terminal.
    std::vector<int64_t> traces;
    for (const auto& trade : oracle.trades()) traces.push_back(trade.trace);
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(std::adjacent_find(traces.begin(), traces.end()), traces.end()) << "a trace handed out twice";
}

INSTANTIATE_TEST_SUITE_P(Points, HostKillSaleTest,
                         ::testing::Values("before-booking", "inside-booking", "after-booking", "before-reply"),
                         pointName);

std::string afterSaleKillName(const ::testing::TestParamInfo<AfterSaleKill>& info) {
    std::string name = std::string(info.param.type == pos::VOIDTrade::kTradeType ? "Void_" : "Refund_") + info.param.point;
    std::erase(name, '-');
    return name;
}

class HostKillVoidRefundTest : public HostKillTest, public ::testing::WithParamInterface<AfterSaleKill> {};

// The void or refund killed at the point the second time one reaches it: the first is answered,
// the second is lost and owed back. After recovery a sale is voided, or refunded by the amount,
// exactly when the app reported its void or refund approved.
TEST_P(HostKillVoidRefundTest, HostKilledAtThisPointLeavesEachSaleAsTheAppReported) {
    const auto [type, point] = GetParam();
    const int64_t sold = type == pos::VOIDTrade::kTradeType ? 700 : 900;
    const int64_t taken = type == pos::VOIDTrade::kTradeType ? 700 : 400;
    struct Outcome {
        int64_t saleTrace;
        bool approved;
    };
    std::vector<Outcome> outcomes;
    int64_t approvedDebit = 0;
    {
        auto host = startHostDyingAt(type, point, 2);
        ASSERT_TRUE(host->running());
        signIn();
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Report sale = this->sale(sold);
            ASSERT_EQ(sale.result.returnCode, "00");
            const Report after = afterSale(type, sale, taken);
            outcomes.push_back({sale.result.traceNumber, after.success});
            approvedDebit += sold - (after.success ? taken : 0);
            EXPECT_EQ(after.success, attempt == 0) << after.result.returnCode.value_or("");
            if (!after.success) {
                EXPECT_TRUE(after.result.needVoid) << after.result.returnCode.value_or("");
            }
        }
        EXPECT_TRUE(host->killed());
        EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u);
    }
    const auto host = recover();

    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(kKilledCardPan), approvedDebit);
    for (const Outcome& outcome : outcomes) {
        const bool voided = outcome.approved && type == pos::VOIDTrade::kTradeType;
        const bool refunded = outcome.approved && type == pos::RevokeTrade::kTradeType;
        expectSale(oracle, outcome.saleTrace,
                   voided ? SaleState::Voided : refunded ? SaleState::Refunded : SaleState::Approved,
                   refunded ? taken : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Points, HostKillVoidRefundTest,
                         ::testing::ValuesIn(HostKillTest::afterSaleKills()),
                         afterSaleKillName);

class HostKillReversalTest : public HostKillTest, public ::testing::WithParamInterface<AfterSaleKill> {};

// The reversal of a lost void or refund killed in its turn, at the point of its own message or
// where it reads the sale back ("reading-trade", before the type is known): the app keeps
// owing it, the next start takes it, and the sale stands whole.
TEST_P(HostKillReversalTest, HostKilledWhileReversingALostVoidOrRefundLeavesTheSaleWhole) {
    const auto [type, point] = GetParam();
    const int killedType = std::string(point) == "reading-trade" ? 0 : pos::AutoVOID::kTradeType;
    int64_t saleTrace = 0;
    {
        auto host = startHostDyingAt(type, "after-booking", 1);
        ASSERT_TRUE(host->running());
        signIn();
        const Report sold = sale(500);
        ASSERT_EQ(sold.result.returnCode, "00");
        saleTrace = sold.result.traceNumber;
        EXPECT_TRUE(afterSale(type, sold, 500).result.needVoid);
        EXPECT_TRUE(host->killed());
    }
    {
        auto host = startHostDyingAt(killedType, point, 1);
        ASSERT_TRUE(host->running());
        signIn();
        EXPECT_TRUE(host->killed());
        EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u) << "the reversal is owed still";
    }
    const auto host = recover();

    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(kKilledCardPan), 500);
    expectSale(oracle, saleTrace, SaleState::Approved, 0);
}

INSTANTIATE_TEST_SUITE_P(Points, HostKillReversalTest,
                         ::testing::ValuesIn(HostKillTest::afterSaleKills("reading-trade")),
                         afterSaleKillName);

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
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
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
