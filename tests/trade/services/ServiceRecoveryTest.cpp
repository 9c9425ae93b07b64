// The outcome nobody heard: a transfer or repayment whose answer is lost after the host
// processed it is reported as its query finds it, without a reversal; one the host never took,
// whose query is lost as well, is told as unknown; and a query run later by trace and date
// reports what the journal holds.
#include <gtest/gtest.h>

#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/SuperTransferQueryTrade.h"

using sim::MessageFault;
using sim::ReaderCard;
using trade_test::Report;

// Each round loses a payment's answer, lets the trade settle itself through its own query, then
// runs a separate query by trace and date and compares both reports with the journal. All rounds
// share one host, so the payer's expected debit accumulates and the rounds depend on their order.
class ServiceRecoveryTest : public service_test::ServiceSuite {
protected:
    Report pay(int type) {
        if (type == 911) {
            handler->presentCard(ReaderCard::stripe());
            handler->typePin(kPin);
            return run(repayment("2.00", "4392260012345678"));
        }
        auto trade = type == 914 ? privateTransfer("2.00") : publicTransfer("2.00");
        trade->transferInCardNO = kPayee;
        return transferBySwipe(trade);
    }

    // A payment of the same type must have run first, because the date comes from
    // lastPosDate(type). Both transfer types, 914 and 923, go through the same transfer query.
    Report query(int type, int32_t trace) {
        std::shared_ptr<pos::BaseQueryTrade> trade;
        if (type == 911) {
            trade = configured(trade_test::Offline<pos::RepaymentQueryTrade>::make());
        } else {
            trade = configured(trade_test::Offline<pos::SuperTransferQueryTrade>::make());
        }
        trade->oldTrace = trace;
        trade->oldDate = lastPosDate(type);
        trade->businessCode = type == 911 ? "0000000005" : "0000000008";
        return run(trade);
    }
};

TEST_F(ServiceRecoveryTest, AQueryFindsWhatTheHostBookedAfterEachLostAnswer) {
    // An empty fault stands for the request the host never takes; the other four lose an answer
    // after the booking.
    const std::vector<std::pair<const char*, std::optional<MessageFault>>> faults = {
        {"closed", MessageFault::Close},       {"bad MAC", MessageFault::BadMac}, {"not JSON", MessageFault::NotJson},
        {"too short", MessageFault::TooShort}, {"never processed", std::nullopt},
    };
    int64_t booked = 0;
    for (int type : {914, 923, 911}) {
        for (const auto& [name, fault] : faults) {
            SCOPED_TRACE(std::to_string(type) + " " + name);
            if (fault) {
                host->tradeService().addFault(type, *fault);
            } else {
                // This script is not tied to a message type, so it also cuts off the trade's own
                // query, which is why the outcome is unknown.
                host->trade().setScript(sim::HostScript::CloseOnRequest);
            }
            const Report lost = pay(type);
            // Normal service must return before the later query, or that query would be lost as
            // well.
            host->trade().setScript(sim::HostScript::Normal);
            EXPECT_EQ(lost.success, fault.has_value()) << lost.result.resultDescription.value_or("");
            if (!fault) {
                EXPECT_EQ(lost.result.resultDescription, type == 911 ? pos::ServiceSettlement::kRepaymentUnknown
                                                                     : pos::ServiceSettlement::kTransferUnknown);
            }
            EXPECT_FALSE(lost.result.needVoid);
            const int32_t trace = lost.result.traceNumber;
            ASSERT_GT(trace, 0);

            const Report asked = query(type, trace);
            ASSERT_TRUE(asked.success);
            // If the payment had trace 10, its own query used 11 and this one uses 12.
            EXPECT_EQ(asked.result.traceNumber, trace + 2) << "the trade's own query took the trace before";
            if (fault) booked += 200;
            if (type == 911) {
                EXPECT_EQ(asked.result.returnCode, fault ? "00" : "E6");
                if (fault) {
                    EXPECT_TRUE(asked.result.resultDescription->ends_with("交易处理状态:交易成功"));
                }
            } else {
                EXPECT_EQ(asked.result.returnCode, fault ? "00" : "25");
            }
            // Each 2.00 booked adds 200: the four faults of type 914 bring the total to 800, its
            // fifth round leaves it there, and all three types end at 2400.
            EXPECT_EQ(host->journal().netDebit(kPayer), booked) << "nothing moved twice or went missing";
        }
    }
}
