// test-labels: threads
// Each sign-in hands its phone a block of traces of its own: two phones signed in to one reader
// never get the same trace, a restarted host hands out none of a block it handed out before,
// a block ends at the highest trace there is, and a reversal naming its trade by trace alone
// reaches only a trade of its own phone's blocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/host/HostCode.h"
#include "sim/host/TerminalTable.h"
#include "support/CardRequests.h"
#include "tests/sim/host/support/JournalHostSuite.h"

namespace {

using platform::Json;

constexpr int64_t kBlock = sim::TerminalTable::kTracesPerSignIn;

class SignInTraceBlockTest : public simtest::JournalHostSuite {
protected:
    SignInTraceBlockTest() : JournalHostSuite("sign-in-trace-block") {}

    // Card requests signed with the work keys, once the sign-ins that changed them are done.
    void takeWorkKeys() { requests = std::make_unique<simtest::CardRequests>(*host); }
    std::string code(const Json& fields) {
        return requests->send(fields).value_or(Json::object()).value("return_code", "");
    }
    Json sale(int64_t trace) const {
        const sim::TestCard& card = sim::TestCards::normal();
        return simtest::CardRequests::trade(requests->stripe(card, card.pin), 901, trace, 1234);
    }
    // A reversal naming its trade by trace alone.
    static Json reversal(int64_t oldTrace, int64_t trace) {
        return simtest::CardRequests::trade({{"old_trace", oldTrace}, {"old_trans_type", 901}}, 904, trace, -1);
    }
    sim::HostJournal::TradeState state(int64_t trace) const {
        return host->journal().tradeByTrace(kSerial, trace)->state;
    }

    std::unique_ptr<simtest::CardRequests> requests;
};

TEST_F(SignInTraceBlockTest, TwoSignInsOfOneReaderGetBlocksThatDoNotOverlap) {
    const Json first = signIn();
    const Json second = signIn();
    ASSERT_EQ(first.value("return_code", ""), "00");
    ASSERT_EQ(second.value("return_code", ""), "00");
    // A phone takes the traces after "trace" up to "trace_end".
    EXPECT_EQ(first.value("trace_end", -1), first.value("trace", -1) + kBlock);
    EXPECT_EQ(second.value("trace", -1), first.value("trace_end", -1));
    EXPECT_EQ(second.value("trace_end", -1), second.value("trace", -1) + kBlock);
}

TEST_F(SignInTraceBlockTest, ARestartedHostHandsOutNoTraceOfABlockItHandedOutBefore) {
    const Json before = signIn();
    ASSERT_EQ(before.value("return_code", ""), "00");
    ASSERT_TRUE(before.contains("trace_end"));
    startHost();
    const Json after = signIn();
    ASSERT_EQ(after.value("return_code", ""), "00");
    EXPECT_GE(after.value("trace", -1), before.value("trace_end", -1));
}

TEST_F(SignInTraceBlockTest, ABlockEndsAtTheHighestTrace) {
    ASSERT_TRUE(host->terminals().update(kSerial, [](sim::Terminal& terminal) {
        terminal.trace = sim::TradeService::kMaxTrace - 10;
    }));
    const Json nearTheTop = signIn();
    EXPECT_EQ(nearTheTop.value("trace", -1), sim::TradeService::kMaxTrace - 10);
    EXPECT_EQ(nearTheTop.value("trace_end", -1), sim::TradeService::kMaxTrace);
    const Json atTheTop = signIn();
    EXPECT_EQ(atTheTop.value("trace", -1), sim::TradeService::kMaxTrace);
    EXPECT_EQ(atTheTop.value("trace_end", -1), sim::TradeService::kMaxTrace);
}

// Two phones signed in to one reader; a reversal without the original's amount, date and time
// (as a phone kept it before it kept them) names by trace alone. Sent from the other phone's
// block it neither undoes the trade booked under that trace nor refuses one that comes later.
TEST_F(SignInTraceBlockTest, AReversalByTraceAloneReachesOnlyATradeOfItsOwnBlock) {
    const int64_t a = signIn().value("trace", int64_t{-1});
    const int64_t b = signIn().value("trace", int64_t{-1});
    ASSERT_GE(a, 0);
    ASSERT_GT(b, a);
    takeWorkKeys();
    const sim::TestCard& card = sim::TestCards::normal();

    ASSERT_EQ(code(sale(a + 1)), sim::HostCode::kApproved);
    EXPECT_EQ(code(reversal(a + 1, b + 1)), sim::HostCode::kOriginalNotFound) << "from the other block";
    EXPECT_EQ(state(a + 1), sim::HostJournal::TradeState::Approved);
    EXPECT_EQ(code(reversal(a + 1, a + 2)), sim::HostCode::kApproved) << "from its own block";
    EXPECT_EQ(state(a + 1), sim::HostJournal::TradeState::Reversed);

    EXPECT_EQ(code(reversal(b + 10, a + 3)), sim::HostCode::kOriginalNotFound);
    EXPECT_EQ(code(sale(b + 10)), sim::HostCode::kApproved) << "the other block's trade is not refused";
    EXPECT_EQ(code(reversal(a + 10, a + 4)), sim::HostCode::kOriginalNotFound);
    EXPECT_EQ(code(sale(a + 10)), sim::HostCode::kInvalidTrade) << "its own block's late trade is refused";
    EXPECT_EQ(host->journal().netDebit(card.pan), 1234);
}

// A phone that signs in again names the block it holds: its new block follows that one, and a
// reversal by trace alone sent from the new block reaches the trade the phone booked under the
// old one (an upgraded phone's owed reversal), never a trade of the other phone's blocks.
TEST_F(SignInTraceBlockTest, AReversalByTraceAloneReachesTheTradesOfItsPhonesEarlierBlocks) {
    const Json aFirst = signIn();
    const Json bFirst = signIn();
    const int64_t a = aFirst.value("trace", int64_t{-1});
    const int64_t b = bFirst.value("trace", int64_t{-1});
    ASSERT_GE(a, 0);
    ASSERT_GT(b, a);
    const Json aSecond = signIn(aFirst.value("trace_end", int64_t{-1}));
    const Json bSecond = signIn();  // a phone that names no block starts a line of its own
    const int64_t a2 = aSecond.value("trace", int64_t{-1});
    const int64_t b2 = bSecond.value("trace", int64_t{-1});
    ASSERT_GT(a2, b);
    ASSERT_GT(b2, a2);
    takeWorkKeys();
    const sim::TestCard& card = sim::TestCards::normal();
    ASSERT_EQ(code(sale(a + 1)), sim::HostCode::kApproved);
    ASSERT_EQ(code(sale(b + 1)), sim::HostCode::kApproved);

    struct Case {
        const char* name;
        int64_t oldTrace;
        int64_t ownTrace;
        const char* answer;
    };
    const Case cases[] = {
        {"the other phone's trade, from this phone's later block", b + 1, a2 + 1, sim::HostCode::kOriginalNotFound},
        {"this phone's trade, from the other phone's later block", a + 1, b2 + 1, sim::HostCode::kOriginalNotFound},
        {"this phone's trade, from its later block", a + 1, a2 + 2, sim::HostCode::kApproved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(code(reversal(c.oldTrace, c.ownTrace)), c.answer);
    }
    EXPECT_EQ(state(a + 1), sim::HostJournal::TradeState::Reversed);
    EXPECT_EQ(state(b + 1), sim::HostJournal::TradeState::Approved);
    EXPECT_EQ(host->journal().netDebit(card.pan), 1234);
}

}  // namespace
