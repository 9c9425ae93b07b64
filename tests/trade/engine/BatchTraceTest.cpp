// Trace numbers within one batch: the pages a sign-in downloads, the trades after it and the
// reversals they owe each take a number no other request of the batch has used.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tests/trade/engine/support/DefaultsUnreadableAtStart.h"
#include "tests/trade/engine/support/HostVersionsRaised.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/CheckInTrade.h"

using trade_test::Hooked;
using trade_test::Offline;
using trade_test::Report;

namespace {

class BatchTraceTest : public trade_test::SignedInHostSuite {
protected:
    // Every request after a sign-in, by batch: its trace numbers in the order they came.
    std::map<std::string, std::vector<int64_t>> tracesByBatch() const {
        std::map<std::string, std::vector<int64_t>> traces;
        for (const int type : {901, 904, 905, 906}) {
            for (const auto& request : requestsOfType(type)) {
                const auto batch = request.contains("lBatchNo") ? request["lBatchNo"].dump() : "none";
                traces[batch].push_back(request.value("trace", int64_t{0}));
            }
        }
        return traces;
    }

    Report balance() {
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = configured(Hooked<pos::BalanceTrade>::make());
        trade->businessCode = "0000000001";
        return run(trade);
    }
};

TEST_F(BatchTraceTest, NoTraceRepeatsWithinABatchAcrossSignInsPagesSalesAndReversals) {
    ASSERT_FALSE(requestsOfType(906).empty()) << "the first sign-in downloaded pages";
    EXPECT_EQ(sale(sim::ReaderCard::stripe(), "1.00").result.returnCode, "00");
    for (int tour = 0; tour < 2; ++tour) {
        SCOPED_TRACE(tour);
        const size_t pagesBefore = requestsOfType(906).size();
        trade_test::raiseHostVersions(host->tradeService().emvParameters());
        ASSERT_TRUE(run(configured(Offline<pos::CheckInTrade>::make())).success) << "sign-in";
        ASSERT_GT(requestsOfType(906).size(), pagesBefore) << "pages again";
        EXPECT_EQ(sale(sim::ReaderCard::stripe(), "1.00").result.returnCode, "00");
        host->tradeService().scripts().failNext(901, 1);
        EXPECT_TRUE(sale(sim::ReaderCard::stripe(), "2.00").result.needVoid);
        EXPECT_TRUE(balance().success);
    }
    ASSERT_EQ(requestsOfType(904).size(), 2u) << "both owed reversals went out";
    for (const auto& [batch, traces] : tracesByBatch()) {
        const std::set<int64_t> distinct(traces.begin(), traces.end());
        EXPECT_EQ(distinct.size(), traces.size()) << "batch " << batch << ": " << ::testing::PrintToString(traces);
    }
}

// A trace number the store cannot keep on disk (its file unreadable since the start) could be
// handed out again by a later start: the request that would carry it is not sent, and the
// operator is told so.
TEST_F(BatchTraceTest, RequestWhoseTraceNumberCannotBeKeptIsNotSent) {
    const size_t before = requestsOfType(pos::BalanceTrade::kTradeType).size();
    {
        trade_test::DefaultsUnreadableAtStart unreadable;
        ASSERT_TRUE(unreadable.active());
        const Report refused = balance();
        EXPECT_FALSE(refused.success);
        EXPECT_EQ(refused.result.returnCode, std::string(pos::AbstractTrade::kCodeNotKept));
        EXPECT_EQ(requestsOfType(pos::BalanceTrade::kTradeType).size(), before) << "sent with a number not kept";
    }
    EXPECT_TRUE(balance().success) << "the file reads again";
    EXPECT_EQ(requestsOfType(pos::BalanceTrade::kTradeType).size(), before + 1);
}

}  // namespace
