// A sale request held on its way to the host past the app's wait for its answer, as a slow
// network can: the app lets the sale go and reverses it, the reversal reaches the host first,
// and only then the sale. The host's journal must end where the app's records say.
#include <gtest/gtest.h>

#include <memory>

#include "tests/trade/engine/support/HeldRequest.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"

using trade_test::AnswerWaitShortened;
using trade_test::Offline;
using trade_test::Report;

namespace {

const std::string kLateSaleCard = sim::TestCards::normal().pan;

class LateSaleTest : public trade_test::SignedInHostSuite {
protected:
    void TearDown() override {
        held.reset();  // a failed test must not leave the host's connection thread held
        SignedInHostSuite::TearDown();
    }

    // A sale of 12.34 whose wait for the host's answer alone runs on the shortened clock: the
    // held request cannot race it, as it is let go only after the app has given up.
    Report saleTheAppGivesUp() {
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = configured(Offline<AnswerWaitShortened<pos::ConsumeTrade>>::make());
        trade->amount = "12.34";
        trade->businessCode = "0000000001";
        return run(trade);
    }

    // The reversal as the result screen starts it.
    Report reverse(const Report& failed) {
        auto trade = configured(Offline<pos::AutoVOID>::make());
        trade->oldTrace = failed.result.traceNumber;
        trade->oldTransactionType = failed.result.transactionType;
        trade->businessCode = "0000000001";
        return run(trade);
    }

    std::unique_ptr<trade_test::HeldRequest> held;
};

TEST_F(LateSaleTest, SaleArrivingAfterItsOwnReversalLeavesTheCardUndebited) {
    held = std::make_unique<trade_test::HeldRequest>(*host, 901);
    const Report failed = saleTheAppGivesUp();
    ASSERT_FALSE(failed.success);
    ASSERT_TRUE(failed.result.needVoid) << failed.result.returnCode.value_or("");
    const int64_t trace = failed.result.traceNumber;
    EXPECT_FALSE(hostTrade(trace)) << "the host has not seen the sale yet";

    const Report reversal = reverse(failed);
    EXPECT_TRUE(reversal.success) << reversal.result.returnCode.value_or("");
    EXPECT_EQ(reversal.result.returnCode, "25") << "the reversal came first";
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty()) << "the app let the sale go";

    held->forward();
    ASSERT_TRUE(trade_test::runUntil([&] { return hostTrade(trace).has_value(); }, 900)) << "the late sale came";
    EXPECT_EQ(hostTrade(trace)->state, sim::HostJournal::TradeState::Declined);
    EXPECT_EQ(host->journal().netDebit(kLateSaleCard), 0) << "the app showed the sale failed";
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
    // The next sale of the batch is booked as usual.
    EXPECT_EQ(sale(sim::ReaderCard::stripe(), "1.00").result.returnCode, "00");
    EXPECT_EQ(host->journal().netDebit(kLateSaleCard), 100);
}

}  // namespace
