// A transfer the host refuses as a duplicate trace ("94", a phone whose store went back to a
// trace another transfer was booked under) moved nothing: its record is not kept, so no query
// started from the records takes the other transfer for it.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/UserDefaults.h"
#include "tests/trade/services/support/ServiceSuite.h"

using trade_test::Report;

namespace {

class TransferRefusedTraceTest : public service_test::ServiceSuite {
protected:
    Report transfer(const std::string& yuan) {
        auto trade = privateTransfer(yuan);
        trade->transferInCardNO = kPayee;
        return transferBySwipe(trade);
    }
};

TEST_F(TransferRefusedTraceTest, ATransferRefusedAsADuplicateTraceLeavesNoRecord) {
    const Report booked = transfer("12.34");
    ASSERT_TRUE(booked.success);
    ASSERT_EQ(booked.result.returnCode, "00");
    const int64_t debit = host->journal().netDebit(kPayer);

    platform::UserDefaults::standard().setInteger("traceNO", booked.result.traceNumber - 1);
    const Report refused = transfer("5.00");
    EXPECT_EQ(refused.result.returnCode, pos::PrivateTransferTrade::kHostDuplicateTrace);
    EXPECT_EQ(refused.result.traceNumber, booked.result.traceNumber);
    EXPECT_EQ(host->journal().netDebit(kPayer), debit) << "the refused transfer moved nothing";

    const auto records = pos::TransferRecordStore::read().value();
    ASSERT_EQ(records.size(), 1u) << "only the booked transfer is on record";
    EXPECT_EQ(records[0].transNO, std::to_string(booked.result.traceNumber));
    EXPECT_EQ(records[0].amount, "000000001234");
}

}  // namespace
