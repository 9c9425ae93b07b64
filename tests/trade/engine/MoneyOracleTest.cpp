// test-labels: threads
// test-shards: 4
// The payment host's journal as the money oracle: whatever goes wrong after a sale or a void
// was sent, the reversal that the result asks for leaves the card's net debit where it was,
// also when the app stops before the reversal and when the first reversals get "96".
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>

#include "platform/foundation/Timeout.h"
#include "platform/foundation/UserDefaults.h"
#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/VOIDTrade.h"

using trade_test::Hooked;
using trade_test::Offline;
using trade_test::Report;
using TradeState = sim::HostJournal::TradeState;

namespace {

const std::string kMoneyOraclePan = sim::TestCards::normal().pan;

enum class Kind { StripeSale, ChipSale, Void };

struct MoneyOracleFault {
    const char* name;
    // Arranges the fault for a message of that type on the host and the reader.
    std::function<void(sim::PaymentHost&, sim::ReaderCommandHandler&, int type)> arrange;
    // The host never answers: the trade's 60 s answer wait is the time-out under test, and it
    // alone is shortened (6 s at the suites' time scale).
    bool silent = false;
};

void hostFault(sim::PaymentHost& host, int type, sim::MessageFault fault) { host.tradeService().addFault(type, fault); }

const MoneyOracleFault kAfterProcessing[] = {
    {"processed then closed", [](auto& h, auto&, int t) { hostFault(h, t, sim::MessageFault::Close); }},
    {"processed then silent", [](auto& h, auto&, int t) { hostFault(h, t, sim::MessageFault::Silence); }, true},
    {"bad MAC", [](auto& h, auto&, int t) { hostFault(h, t, sim::MessageFault::BadMac); }},
    {"not JSON", [](auto& h, auto&, int t) { hostFault(h, t, sim::MessageFault::NotJson); }},
    {"too short", [](auto& h, auto&, int t) { hostFault(h, t, sim::MessageFault::TooShort); }},
    {"96", [](auto& h, auto&, int t) { h.tradeService().scripts().failNext(t, 1); }},
};

class MoneyOracleTest : public trade_test::SignedInHostSuite {
protected:
    // Runs the trade under test (a sale, or a void of a sale made first) with the fault.
    Report faulty(Kind kind, const MoneyOracleFault& fault) {
        std::optional<Report> sold;
        if (kind == Kind::Void) {
            sold = sale(sim::ReaderCard::stripe(), "15.00");
            EXPECT_EQ(sold->result.returnCode, "00");
        }
        before = host->journal().netDebit(kMoneyOraclePan);
        const int type = kind == Kind::Void ? 902 : 901;
        fault.arrange(*host, *handler, type);
        handler->presentCard(kind == Kind::ChipSale ? sim::ReaderCard::chip() : sim::ReaderCard::stripe());
        handler->typePin("123456");
        if (kind == Kind::Void) {
            return fault.silent ? voidOf<Hooked<trade_test::AnswerWaitShortened<pos::VOIDTrade>>>(*sold)
                                : voidOf<Hooked<pos::VOIDTrade>>(*sold);
        }
        return fault.silent ? saleOf<Hooked<trade_test::AnswerWaitShortened<pos::ConsumeTrade>>>()
                            : saleOf<Hooked<pos::ConsumeTrade>>();
    }

    template <typename Trade>
    Report voidOf(const Report& sold) {
        auto trade = configured(Trade::make());
        trade->amount = "15.00";
        trade->oldTrace = sold.result.traceNumber;
        trade->oldRetriRefNum = sold.result.retriRefNumber;
        trade->businessCode = "0000000001";
        return run(trade);
    }

    template <typename Trade>
    Report saleOf() {
        auto trade = configured(Trade::make());
        trade->amount = "23.45";
        trade->businessCode = "0000000001";
        return run(trade);
    }

    // The reversal as the result screen starts it: old trace and old type of the result.
    Report reverse(const Report& failed) {
        auto trade = configured(Hooked<pos::AutoVOID>::make());
        trade->oldTrace = failed.result.traceNumber;
        trade->oldTransactionType = failed.result.transactionType;
        trade->businessCode = "0000000001";
        return run(trade);
    }

    // The next host trade after an app restart: a balance query through the hook.
    Report nextTradeAfterRestart() {
        platform::UserDefaults::standard().reload();
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = configured(Hooked<pos::BalanceTrade>::make());
        trade->amount = "000000000000";
        trade->businessCode = "0000000001";
        return run(trade);
    }

    void expectUnchanged(const char* when) {
        EXPECT_EQ(host->journal().netDebit(kMoneyOraclePan), before) << when;
        EXPECT_TRUE(pos::PendingReversal::entries().value().empty()) << when;
    }

    int64_t before = 0;
};

// A sale or a void, and the index of its fault in kAfterProcessing: each pair a case of its
// own, so that CTest's shards spread them.
using KindAndFault = std::tuple<Kind, size_t>;

class MoneyOracleFaultTest : public MoneyOracleTest, public ::testing::WithParamInterface<KindAndFault> {};

std::string kindAndFaultName(const ::testing::TestParamInfo<KindAndFault>& info) {
    std::string name = std::get<0>(info.param) == Kind::Void ? "Void_" : "Sale_";
    for (const char* c = kAfterProcessing[std::get<1>(info.param)].name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

TEST_P(MoneyOracleFaultTest, EveryFaultAfterSendingIsReversedToTheSameNetDebit) {
    const auto [kind, index] = GetParam();
    const Report failed = faulty(kind, kAfterProcessing[index]);
    ASSERT_TRUE(failed.result.needVoid) << failed.result.returnCode.value_or("");
    EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u) << "kept until the host takes a reversal";
    const Report reversal = reverse(failed);
    EXPECT_TRUE(reversal.success) << reversal.result.returnCode.value_or("");
    EXPECT_EQ(requestsOfType(904).back().value("old_trace", 0), failed.result.traceNumber);
    expectUnchanged("after the reversal");
}

INSTANTIATE_TEST_SUITE_P(Faults, MoneyOracleFaultTest,
                         ::testing::Combine(::testing::Values(Kind::StripeSale, Kind::Void),
                                            ::testing::Range<size_t>(0, std::size(kAfterProcessing))),
                         kindAndFaultName);

TEST_F(MoneyOracleTest, ChipThatDeclinesAfterTheHostApprovedIsReversed) {
    const Report failed =
        faulty(Kind::ChipSale, {"chip declines", [](auto&, auto& r, int) { r.scriptChipDeclines(); }});
    EXPECT_EQ(failed.result.returnCode, "FF16");
    ASSERT_TRUE(failed.result.needVoid);
    ASSERT_NE(host->journal().netDebit(kMoneyOraclePan), before) << "the host booked the sale";
    EXPECT_TRUE(reverse(failed).success);
    expectUnchanged("after the reversal");
}

TEST_F(MoneyOracleTest, FaultBeforeProcessingLeavesNothingAndTheReversalStillEndsCleanly) {
    host->trade().setScript(sim::HostScript::CloseOnRequest);
    const Report failed = faulty(Kind::StripeSale, {"closed on request", [](auto&, auto&, int) {}});
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(host->journal().netDebit(kMoneyOraclePan), before);
    host->trade().setScript(sim::HostScript::Normal);
    const Report reversal = reverse(failed);
    EXPECT_TRUE(reversal.success);
    EXPECT_EQ(reversal.result.returnCode, "25") << "the host knows no such trade";
    expectUnchanged("after the reversal");
}

TEST_F(MoneyOracleTest, AppStoppedBeforeTheReversalSendsItBeforeTheNextTrade) {
    for (Kind kind : {Kind::StripeSale, Kind::Void}) {
        SCOPED_TRACE(kind == Kind::Void ? "void" : "sale");
        SetUp();
        // The result never reaches a result screen: the app stops with the failure.
        EXPECT_TRUE(faulty(kind, kAfterProcessing[0]).result.needVoid);
        ASSERT_NE(host->journal().netDebit(kMoneyOraclePan), before);
        const Report next = nextTradeAfterRestart();
        EXPECT_TRUE(next.success);
        EXPECT_EQ(next.result.transactionType, 905);
        EXPECT_EQ(requestsOfType(904).size(), 1u);
        expectUnchanged("after the next trade");
        TearDown();
    }
}

TEST_F(MoneyOracleTest, ReversalThatGetsFour96IsSentAgainByTheNextTrade) {
    for (Kind kind : {Kind::StripeSale, Kind::Void}) {
        SCOPED_TRACE(kind == Kind::Void ? "void" : "sale");
        SetUp();
        const Report failed = faulty(kind, kAfterProcessing[0]);
        ASSERT_TRUE(failed.result.needVoid);
        host->tradeService().scripts().failNext(904, 4);
        const Report reversal = reverse(failed);
        EXPECT_FALSE(reversal.success);
        EXPECT_EQ(reversal.result.returnCode, "FF15");
        ASSERT_EQ(pos::PendingReversal::entries().value().size(), 1u);
        EXPECT_TRUE(nextTradeAfterRestart().success);
        EXPECT_EQ(requestsOfType(904).size(), 5u);
        expectUnchanged("after the next trade");
        TearDown();
    }
}

}  // namespace
