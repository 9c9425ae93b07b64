// The journal's check for a repeated transmission: a trade is refused as a repeat only when its
// own terminal has a trade booked under its trace in its own batch, and not when that trade was
// answered "96" (not processed).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/host/HostCode.h"
#include "sim/host/HostJournal.h"

namespace journal_repeat_check_test {

using sim::HostCode;
using sim::HostJournal;
using Booking = HostJournal::Booking;

// The first trade is the same in every row but for its answer: terminal HW0000000001, batch
// 000001, trace 7. The rows after SameTerminalBatchAndTrace differ from it in one input apiece, so
// a changed booking can be put down to that input.
struct Second {
    const char* name;
    const char* firstCode;  // what the trade booked first was answered
    const char* serial;
    const char* batch;
    int64_t trace;
    Booking booking;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Second.
void PrintTo(const Second& second, std::ostream* out) { *out << second.name; }

class JournalRepeatCheckTest : public ::testing::TestWithParam<Second> {
public:
    static HostJournal::Trade trade(const std::string& serial, const std::string& batch, int64_t trace,
                                    const std::string& code) {
        HostJournal::Trade trade;
        trade.serial = serial;
        trade.transType = 901;
        trade.trace = trace;
        trade.batch = batch;
        trade.card = "6222021234567890128";
        trade.amount = 1000;
        trade.returnCode = code;
        // Any code but kApproved gives Declined, kSystemMalfunction included. AfterADecline and
        // AfterA96 therefore differ in the return code and not in the state.
        trade.state =
            code == HostCode::kApproved ? HostJournal::TradeState::Approved : HostJournal::TradeState::Declined;
        return trade;
    }

    HostJournal journal;
};

TEST_P(JournalRepeatCheckTest, OnlyTheSameTerminalBatchAndTraceIsARepeat) {
    const Second& second = GetParam();
    auto first = trade("HW0000000001", "000001", 7, second.firstCode);
    // An ASSERT, because the second booking proves nothing unless the first one is in the journal.
    ASSERT_EQ(journal.bookUnderTrace(first, {}, {}), Booking::Booked);
    auto next = trade(second.serial, second.batch, second.trace, HostCode::kApproved);
    EXPECT_EQ(journal.bookUnderTrace(next, {}, {}), second.booking);
    // A refused repeat must leave no row behind: two trades when the second was booked, otherwise
    // just the first.
    EXPECT_EQ(journal.trades().size(), second.booking == Booking::Booked ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, JournalRepeatCheckTest,
    ::testing::Values(
        Second{"SameTerminalBatchAndTrace", HostCode::kApproved, "HW0000000001", "000001", 7, Booking::TraceBooked},
        Second{"AfterADecline", HostCode::kInsufficientFunds, "HW0000000001", "000001", 7, Booking::TraceBooked},
        Second{"AnotherBatch", HostCode::kApproved, "HW0000000001", "000002", 7, Booking::Booked},
        Second{"AnotherTerminal", HostCode::kApproved, "HW0000000002", "000001", 7, Booking::Booked},
        Second{"AnotherTrace", HostCode::kApproved, "HW0000000001", "000001", 8, Booking::Booked},
        Second{"AfterA96", HostCode::kSystemMalfunction, "HW0000000001", "000001", 7, Booking::Booked}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace journal_repeat_check_test
