// test-labels: threads
// test-shards: 3
// Owed reversals that must survive the app: kept before a sale's, void's or refund's request
// leaves (so an app killed before the answer still reverses it on its next start), named by
// reader and trace, never cut to another trace, not spent on a reader that cannot MAC yet, and
// sent after the sign-in that brings the keys; and a request carrying Chinese text that the
// host's MAC check accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/GlobleData.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/UserDefaults.h"
#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/DefaultsUnreadableAtStart.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/RevokeTrade.h"
#include "trade/engine/TradeFields.h"
#include "trade/engine/VOIDTrade.h"

using trade_test::Hooked;
using trade_test::Offline;
using trade_test::Report;

namespace {

const std::string kOwedReversalPan = sim::TestCards::normal().pan;

class OwedReversalTest : public trade_test::SignedInHostSuite {
protected:
    void TearDown() override {
        pos::GlobleData::sharedInstance()->setLogin_username(std::nullopt);
        SignedInHostSuite::TearDown();
    }

    // The trade of that type on a stripe card, as its screen configures it (a void or refund
    // of `sold`).
    std::shared_ptr<pos::AbstractTrade> tradeOf(int type, const Report& sold) {
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        if (type == 901) {
            auto trade = configured(Hooked<pos::ConsumeTrade>::make());
            trade->amount = "23.45";
            trade->businessCode = "0000000001";
            return trade;
        }
        std::shared_ptr<pos::VOIDTrade> trade;
        if (type == 902) {
            trade = configured(Hooked<pos::VOIDTrade>::make());
        } else {
            trade = configured(Hooked<pos::RevokeTrade>::make());
        }
        trade->amount = "15.00";
        trade->oldTrace = sold.result.traceNumber;
        trade->oldRetriRefNum = sold.result.retriRefNumber;
        trade->businessCode = "0000000001";
        return trade;
    }

    // The first host trade of the next start: a balance query.
    Report nextStartsFirstTrade() {
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = configured(Hooked<pos::BalanceTrade>::make());
        trade->businessCode = "0000000001";
        return run(trade);
    }
};

class OwedReversalKilledTest : public OwedReversalTest, public ::testing::WithParamInterface<int> {};

// A sale (901), void (902) or refund (903): each kind is a case of its own, so that CTest's
// shards spread them.
TEST_P(OwedReversalKilledTest, AppKilledBetweenSendAndReplyReversesOnItsNextStart) {
    const int type = GetParam();
    std::optional<Report> sold;
    if (type != 901) {
        sold = sale(sim::ReaderCard::stripe(), "15.00");
        ASSERT_EQ(sold->result.returnCode, "00");
    }
    const int64_t before = host->journal().netDebit(kOwedReversalPan);
    killWhileWaiting(tradeOf(type, sold.value_or(Report{})), type);
    ASSERT_NE(host->journal().netDebit(kOwedReversalPan), before) << "the host moved the money";
    ASSERT_EQ(pos::PendingReversal::entries().value().size(), 1u) << "kept before the request left";

    EXPECT_TRUE(nextStartsFirstTrade().success);
    EXPECT_EQ(requestsOfType(904).size(), 1u);
    EXPECT_EQ(host->journal().netDebit(kOwedReversalPan), before);
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
}

INSTANTIATE_TEST_SUITE_P(Types, OwedReversalKilledTest, ::testing::Values(901, 902, 903),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 901 ? "Sale" : info.param == 902 ? "Void" : "Refund");
                         });

TEST_F(OwedReversalTest, AnsweredTradeLetsGoOfTheReversalKeptWhenItWasSent) {
    const Report sold = sale(sim::ReaderCard::stripe(), "3.00");
    EXPECT_EQ(sold.result.returnCode, "00");
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
    host->tradeService().scripts().declineNext(901, "51");
    EXPECT_EQ(sale(sim::ReaderCard::stripe(), "3.00").result.returnCode, "51");
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
    // A "96" keeps it: the host may hold the sale.
    host->tradeService().scripts().failNext(901, 1);
    const Report unknown = sale(sim::ReaderCard::stripe(), "3.00");
    EXPECT_TRUE(unknown.result.needVoid);
    const auto sent = requestsOfType(901).back();
    EXPECT_EQ(pos::PendingReversal::entries(),
              (std::vector<pos::PendingReversal::Entry>{{kHardwareSerial,
                                                         unknown.result.traceNumber,
                                                         901,
                                                         {"000000000300", sent.value("pos_date", ""),
                                                          sent.value("pos_time", ""), sent.value("lBatchNo", "")}}}))
        << "kept with what the request named of the sale";
}

TEST_F(OwedReversalTest, OwedReversalsAreNamedByReaderAndTrace) {
    const Report sold = sale(sim::ReaderCard::stripe(), "6.00");
    const int32_t trace = sold.result.traceNumber;
    ASSERT_TRUE(pos::PendingReversal::keep({kHardwareSerial, trace, 901}));
    ASSERT_TRUE(pos::PendingReversal::keep({"HW-OTHER-READER", trace, 901}));
    ASSERT_TRUE(pos::PendingReversal::keep({kHardwareSerial, trace, 901}));  // kept once
    ASSERT_EQ(pos::PendingReversal::entries().value().size(), 2u);

    auto reversal = configured(Offline<pos::AutoVOID>::make());
    reversal->oldTrace = trace;
    reversal->oldTransactionType = 901;
    reversal->businessCode = "0000000001";
    EXPECT_TRUE(run(reversal).success);
    EXPECT_EQ(pos::PendingReversal::entries(),
              (std::vector<pos::PendingReversal::Entry>{{"HW-OTHER-READER", trace, 901}}))
        << "the other reader's reversal is still owed";
}

TEST_F(OwedReversalTest, TraceOutsideTheResultsRangeIsRefusedNotCut) {
    auto& defaults = platform::UserDefaults::standard();
    const int64_t stored = defaults.integer("traceNO");
    // A host handing out a trace the phone cannot carry: the sign-in fails and stores nothing.
    host->terminals().update(kHardwareSerial, [](sim::Terminal& terminal) { terminal.trace = 5'000'000'000; });
    const Report signIn = run(configured(Offline<pos::CheckInTrade>::make()));
    EXPECT_FALSE(signIn.success);
    EXPECT_EQ(signIn.result.returnCode, "FF31");
    EXPECT_EQ(defaults.integer("traceNO"), stored);

    // A stored trace at the end of the range (on a phone without a block of traces to keep it
    // below its end): the next request is not built, nothing leaves.
    defaults.remove(pos::TradeFields::kTraceEndKey);
    defaults.setInteger("traceNO", pos::TradeFields::kMaxTrace);
    const Report refused = sale(sim::ReaderCard::stripe(), "2.00");
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.result.returnCode, "FF32");
    EXPECT_FALSE(refused.result.needVoid);
    EXPECT_TRUE(requestsOfType(901).empty());

    // A kept reversal whose trace is out of range names no trade.
    defaults.setValue(
        pos::PendingReversal::kDefaultsKey,
        platform::Json::array({{{"terminal", kHardwareSerial}, {"oldTrace", 5'000'000'000}, {"oldTransType", 901}}}));
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
    EXPECT_EQ(pos::TradeFields::trace(platform::Json{{"trace", 2'147'483'648LL}}, "trace"), std::nullopt);
    EXPECT_EQ(pos::TradeFields::trace(platform::Json{{"trace", "2147483647"}}, "trace"), 2'147'483'647);
}

// The app starts with its defaults file unreadable: what is owed is not known, which is not
// "nothing owed". No reversal is kept on that view, and once the file reads again (a change
// made meanwhile stays in memory) the next one kept joins the earlier one instead of being
// written over it.
TEST_F(OwedReversalTest, StoreUnreadableAtStartLosesNoOwedReversal) {
    using Entries = std::vector<pos::PendingReversal::Entry>;
    ASSERT_TRUE(pos::PendingReversal::keep({kHardwareSerial, 41, 901}));
    trade_test::DefaultsUnreadableAtStart unreadable;
    ASSERT_TRUE(unreadable.active());
    EXPECT_EQ(pos::PendingReversal::entries(), std::nullopt);
    EXPECT_FALSE(pos::PendingReversal::keep({kHardwareSerial, 42, 901}));
    platform::UserDefaults::standard().setInteger("batchNO", 7);
    unreadable.readable();
    EXPECT_TRUE(pos::PendingReversal::keep({kHardwareSerial, 42, 901}));
    EXPECT_EQ(pos::PendingReversal::entries(), (Entries{{kHardwareSerial, 41, 901}, {kHardwareSerial, 42, 901}}));
}

TEST_F(OwedReversalTest, ReversalTheReaderCannotMacSpendsNothingAndGoesOutAfterTheSignIn) {
    host->tradeService().addFault(901, sim::MessageFault::Close);
    const Report failed = sale(sim::ReaderCard::stripe(), "8.00");
    ASSERT_TRUE(failed.result.needVoid);
    ASSERT_EQ(host->journal().netDebit(kOwedReversalPan), 800);
    // The app starts again with a reader that has no work keys yet.
    useReader(sim::ReaderCommandHandler::Config{});
    auto& defaults = platform::UserDefaults::standard();
    const int64_t traceBefore = defaults.integer("traceNO");
    const size_t macsBefore = readerCommands(0x8A);

    auto reversal = configured(Offline<pos::AutoVOID>::make());
    reversal->oldTrace = failed.result.traceNumber;
    reversal->oldTransactionType = 901;
    reversal->businessCode = "0000000001";
    const Report unsent = run(reversal);
    EXPECT_FALSE(unsent.success);
    EXPECT_EQ(unsent.result.returnCode, "FF15");
    EXPECT_TRUE(requestsOfType(904).empty());
    EXPECT_EQ(readerCommands(0x8A) - macsBefore, 1u) << "one try, not four";
    EXPECT_EQ(defaults.integer("traceNO"), traceBefore) << "no trace spent";
    ASSERT_EQ(pos::PendingReversal::entries().value().size(), 1u);

    // The sign-in brings the keys; the reversal goes out after it, before it reports.
    const Report signIn = run(configured(Hooked<pos::CheckInTrade>::make()));
    EXPECT_TRUE(signIn.success);
    EXPECT_EQ(signIn.result.transactionType, 900);
    EXPECT_EQ(requestsOfType(904).size(), 1u);
    EXPECT_EQ(host->journal().netDebit(kOwedReversalPan), 0);
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
}

TEST_F(OwedReversalTest, RequestCarryingChineseTextPassesTheHostsMacCheck) {
    pos::GlobleData::sharedInstance()->setLogin_username("张三收银");
    const Report sold = sale(sim::ReaderCard::stripe(), "1.23");
    EXPECT_EQ(sold.result.returnCode, "00") << "the host checked the MAC over the text as sent";
    EXPECT_EQ(host->journal().netDebit(kOwedReversalPan), 123);
    const auto request = requestsOfType(901).back();
    EXPECT_EQ(request.value("member_no", ""), "张三收银");
    const platform::Bytes gb = platform::TextEncoding::toGB18030("张三收银");
    const platform::Bytes body = host->trade().receivedRequests().back();
    EXPECT_NE(std::search(body.begin(), body.end(), gb.begin(), gb.end()), body.end()) << "sent as GB18030";
}

}  // namespace
