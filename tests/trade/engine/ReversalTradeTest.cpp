// test-labels: threads
// test-shards: 2
// The reversal against the emulated reader and the payment host: how many requests go out for
// each host answer, with which trace numbers and on how many connections, how it ends, and
// the reversals kept in the user defaults until the host has taken one.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/ServerCode.h"
#include "core/TradeError.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/PendingReversal.h"

using trade_test::Hooked;
using trade_test::Offline;
using trade_test::Report;

namespace {

constexpr int kSale = 901;

class ReversalTradeTest : public trade_test::SignedInHostSuite {
protected:
    std::shared_ptr<pos::AutoVOID> reversalOf(int32_t oldTrace, int32_t oldType = kSale) {
        auto trade = configured(Offline<pos::AutoVOID>::make());
        trade->oldTrace = oldTrace;
        trade->oldTransactionType = oldType;
        trade->businessCode = "0000000001";
        return trade;
    }
    // Keeps the reversal of a trade the host never saw, named by all of it: the host's "25" then
    // says that nothing was booked.
    static void keepNamedWhole(int32_t oldTrace, int32_t oldType = kSale) {
        ASSERT_TRUE(pos::PendingReversal::keep(
            {kHardwareSerial, oldTrace, oldType, {"000000000100", "20261216", "101010", "000001"}}));
    }
    std::vector<int64_t> reversalTraces() const {
        std::vector<int64_t> traces;
        for (const auto& request : requestsOfType(pos::AutoVOID::kTradeType))
            traces.push_back(request.value("trace", 0));
        return traces;
    }
};

struct AnswerCase {
    const char* name;
    std::function<void(sim::PaymentHost&)> script;
    size_t requests;
    bool success;
    const char* code;
    std::string description;
};

TEST_F(ReversalTradeTest, HostAnswersDecideHowManyRequestsGoOutAndHowTheReversalEnds) {
    // An answer the host gave shows the host's text for its code; a reversal that failed shows
    // the text of what ended its last attempt.
    const auto hostText = [](const char* code) { return pos::ServerCode::sharedInstance()->getServerCodeDesc(code); };
    const std::string closedText = pos::TradeError::getTradeErrorDesc("FF02");
    const AnswerCase cases[] = {
        // Trace 77 names no trade of this terminal: the host answers "25" to a reversal that named
        // all of its original, which ends it.
        {"answered at once", [](sim::PaymentHost&) {}, 1, true, "25", hostText("25")},
        // A refusal does not show the sale undone: the reversal stays owed, and the operator is
        // told that the sale may stand.
        {"declined", [](sim::PaymentHost& h) { h.tradeService().scripts().declineNext(904, "05"); }, 1, false, "FF15",
         pos::AutoVOID::kOriginalMayStandText},
        {"96 then answered", [](sim::PaymentHost& h) { h.tradeService().scripts().failNext(904, 1); }, 2, true, "25",
         hostText("25")},
        {"96 three times then answered", [](sim::PaymentHost& h) { h.tradeService().scripts().failNext(904, 3); }, 4,
         true, "25", hostText("25")},
        {"96 four times", [](sim::PaymentHost& h) { h.tradeService().scripts().failNext(904, 4); }, 4, false, "FF15",
         "冲正失败[FF15]"},
        {"closed after processing four times",
         [](sim::PaymentHost& h) {
             for (int i = 0; i < 4; ++i) h.tradeService().addFault(904, sim::MessageFault::Close);
         },
         4, false, "FF15", closedText},
        // The host could not check the MAC: the reversal stays owed and the operator is told to
        // sign in again.
        {"A0", [](sim::PaymentHost& h) { h.tradeService().scripts().declineNext(904, "A0"); }, 1, false, "FF15",
         "A0校验错, 请重新签到"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto& defaults = platform::UserDefaults::standard();
        defaults.setInteger("traceNO", 100);
        const int connectionsBefore = host->trade().connectionCount();
        c.script(*host);

        keepNamedWhole(77);
        auto trade = reversalOf(77);
        const Report report = run(trade);

        EXPECT_EQ(report.success, c.success);
        EXPECT_TRUE(report.onMainThread);
        EXPECT_EQ(report.result.returnCode, c.code);
        EXPECT_EQ(report.result.transactionType, 904);
        EXPECT_EQ(report.result.transactionTypeName, "冲正");
        EXPECT_FALSE(report.result.needVoid);
        EXPECT_EQ(report.result.resultDescription, c.description);
        // Each request takes the next trace number on a connection of its own.
        std::vector<int64_t> expected;
        for (size_t i = 0; i < c.requests; ++i) expected.push_back(101 + static_cast<int64_t>(i));
        EXPECT_EQ(reversalTraces(), expected);
        EXPECT_EQ(defaults.integer("traceNO"), 100 + static_cast<int64_t>(c.requests));
        EXPECT_EQ(report.result.traceNumber, 100 + static_cast<int32_t>(c.requests));
        EXPECT_EQ(host->trade().connectionCount() - connectionsBefore, static_cast<int>(c.requests));
        for (const auto& request : requestsOfType(904)) {
            EXPECT_EQ(request.value("old_trace", 0), 77);
            EXPECT_EQ(request.value("old_trans_type", 0), kSale);
            EXPECT_EQ(request.value("business_code", ""), "0000000001");
            EXPECT_EQ(request.value("psam_no", ""), kHardwareSerial);
            EXPECT_FALSE(request.contains("amount"));
            EXPECT_EQ(request.value("old_amount", ""), "000000000100");
            EXPECT_EQ(request.value("lBatchNo", ""), "000001");
            EXPECT_FALSE(request.contains("pan"));
        }
        if (c.success) {
            EXPECT_EQ(report.result.oldTraceNumber, "77");
        }
        TearDown();
    }
}

// The host's "not found" lets a reversal go only when the reversal named all of its original:
// one that named its trade by trace alone, or without the batch it was made in, may have missed
// a trade that stands (booked under a batch or block the request did not name). It stays owed,
// and the operator is told that the trade may stand.
struct NotFoundCase {
    const char* name;
    std::optional<pos::PendingReversal::Original> kept;  // none: no entry kept
    bool letGo;
};

TEST_F(ReversalTradeTest, NotFoundLetsGoOnlyAReversalThatNamedAllOfItsOriginal) {
    const NotFoundCase cases[] = {
        {"named whole", pos::PendingReversal::Original{"000000000100", "20261216", "101010", "000001"}, true},
        {"kept without its batch", pos::PendingReversal::Original{"000000000100", "20261216", "101010", ""}, false},
        {"kept as the previous release kept it", pos::PendingReversal::Original{}, false},
        {"none kept", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.kept) { ASSERT_TRUE(pos::PendingReversal::keep({kHardwareSerial, 78, kSale, *c.kept})); }
        const Report report = run(reversalOf(78));
        ASSERT_EQ(requestsOfType(904).size(), 1u);
        EXPECT_EQ(report.success, c.letGo);
        const auto left = pos::PendingReversal::entries().value();
        if (c.letGo) {
            EXPECT_EQ(report.result.returnCode, "25");
            EXPECT_TRUE(left.empty());
        } else {
            EXPECT_EQ(report.result.returnCode, pos::AutoVOID::kCodeReversalFailed);
            EXPECT_EQ(report.result.resultDescription, pos::AutoVOID::kOriginalMayStandText);
            ASSERT_EQ(left.size(), 1u) << "still owed";
            EXPECT_EQ(left[0].oldTrace, 78);
        }
        TearDown();
    }
}

TEST_F(ReversalTradeTest, FourFailuresEndWithFF15AndTheTextOfTheLastFailure) {
    for (int i = 0; i < 4; ++i) host->tradeService().addFault(904, sim::MessageFault::BadMac);
    const Report report = run(reversalOf(12));
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.result.returnCode, "FF15");
    EXPECT_EQ(report.result.resultDescription, pos::TradeError::getTradeErrorDesc("FF14"));
    EXPECT_EQ(requestsOfType(904).size(), 4u);
}

// ---- kept reversals ----

class KeptReversalTest : public ReversalTradeTest {
protected:
    // The next host trade: a sign-in through the hook.
    Report nextHostTrade() { return run(configured(Hooked<pos::CheckInTrade>::make())); }

    // A request's JSON, whether or not a MAC follows it. The MAC is eight raw bytes, so its last one
    // can be '}' too: the text is tried whole first, then without the last eight bytes.
    static platform::Json requestJson(const platform::Bytes& body) {
        auto parse = [](const platform::Bytes& text) {
            return platform::Json::parse(platform::TextEncoding::fromGB18030(text).value_or(""), nullptr, false);
        };
        auto json = parse(body);
        if (json.is_object() || body.size() < 8) return json;
        return parse(platform::Bytes(body.begin(), body.end() - 8));
    }

    // The order in which the host saw reversals and sign-ins since the suite's own sign-in.
    std::vector<int> typesAfterFirstSignIn() const {
        std::vector<int> types;
        bool first = true;
        for (const auto& body : host->trade().receivedRequests()) {
            const auto json = requestJson(body);
            if (!json.is_object()) continue;
            const int type = json.value("trans_type", 0);
            if (type == 900 && first) {
                first = false;
                continue;
            }
            if (type == 900 || type == 904) types.push_back(type);
        }
        return types;
    }
};

TEST_F(KeptReversalTest, KeptReversalGoesOutAfterTheNextSignInAfterTheAppStopped) {
    keepNamedWhole(55);
    // The app stops: only the defaults file is left. Fresh objects read it again.
    platform::UserDefaults::standard().reload();
    ASSERT_EQ(pos::PendingReversal::entries().value().size(), 1u);

    const Report report = nextHostTrade();
    EXPECT_TRUE(report.success);
    EXPECT_EQ(report.result.transactionType, 900) << "the sign-in reports, not the reversal";
    // The reversal's MAC needs the keys the sign-in brings.
    EXPECT_EQ(typesAfterFirstSignIn(), (std::vector<int>{900, 904}));
    const auto reversals = requestsOfType(904);
    ASSERT_EQ(reversals.size(), 1u);
    EXPECT_EQ(reversals[0].value("old_trace", 0), 55);
    EXPECT_EQ(reversals[0].value("old_trans_type", 0), kSale);
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
    platform::UserDefaults::standard().reload();
    EXPECT_FALSE(platform::UserDefaults::standard().has(pos::PendingReversal::kDefaultsKey));
}

TEST_F(KeptReversalTest, ReversalThatGetsFour96StaysKeptAndTheNextTradeSendsItAgain) {
    host->tradeService().scripts().failNext(904, 4);
    auto reversal = reversalOf(56);
    keepNamedWhole(56);
    EXPECT_FALSE(run(reversal).success);
    EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u);

    // Nothing is scripted any more: the next sign-in runs, then the reversal is taken.
    EXPECT_TRUE(nextHostTrade().success);
    EXPECT_EQ(requestsOfType(904).size(), 5u);
    EXPECT_EQ(typesAfterFirstSignIn().back(), 904);
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
}

TEST_F(KeptReversalTest, HookReachedTwiceByOneTradeSendsTheFailingReversalOnce) {
    ASSERT_TRUE(pos::PendingReversal::keep({kHardwareSerial, 57, kSale}));
    host->tradeService().scripts().failNext(904, 8);
    // Two call sites of the hook on the way into one start.
    const Report report = run(configured(Hooked<Hooked<pos::CheckInTrade>>::make()));
    EXPECT_TRUE(report.success);
    EXPECT_EQ(requestsOfType(904).size(), 4u);
    EXPECT_EQ(typesAfterFirstSignIn().front(), 900);
    EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u);
}

TEST_F(KeptReversalTest, AnsweredReversalForgetsOnlyItsOwnEntry) {
    keepNamedWhole(60);
    keepNamedWhole(61, 902);
    keepNamedWhole(61, 902);  // kept once
    ASSERT_EQ(pos::PendingReversal::entries().value().size(), 2u);
    EXPECT_TRUE(run(reversalOf(61, 902)).success);
    const auto left = pos::PendingReversal::entries().value();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].oldTrace, 60);
}

TEST_F(KeptReversalTest, KeptReversalOfAnotherReaderIsNotSentAndStaysKept) {
    ASSERT_TRUE(pos::PendingReversal::keep({"HW-OTHER-READER", 70, kSale}));
    const Report report = nextHostTrade();
    EXPECT_TRUE(report.success);
    EXPECT_TRUE(requestsOfType(904).empty());
    EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u);
}

TEST_F(KeptReversalTest, ResultThatAsksForAReversalIsKeptBeforeTheScreenSeesIt) {
    auto trade = configured(Hooked<pos::CheckInTrade>::make());
    bool keptWhenReported = false;
    trade->onTradeFailed = [&](const pos::TradeResult&) {
        keptWhenReported = !pos::PendingReversal::entries().value().empty();
    };
    ASSERT_FALSE(pos::PendingReversal::sendIfAny(trade));
    pos::TradeResult asks;
    asks.needVoid = true;
    asks.traceNumber = 88;
    asks.transactionType = kSale;
    trade->sendJson["psam_no"] = kHardwareSerial;
    trade->onTradeFailed(asks);
    EXPECT_TRUE(keptWhenReported);
    EXPECT_EQ(pos::PendingReversal::entries(),
              (std::vector<pos::PendingReversal::Entry>{{kHardwareSerial, 88, kSale}}));

    // A result that asks for none keeps nothing.
    pos::TradeResult fine;
    fine.traceNumber = 89;
    trade->onTradeSuccess(fine);
    EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u);
}

}  // namespace
