// A service query's reply is taken only with the MAC the reader computes over it: a reply
// whose MAC is off ends every query with "FF14", and a query never reports what it said.
#include <gtest/gtest.h>

#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/SuperTransferQueryTrade.h"
#include "trade/services/TelephoneRechargeQuery2Trade.h"
#include "trade/services/TelephoneRechargeQueryTrade.h"
#include "trade/services/TelephoneVerifyTrade.h"

using trade_test::Offline;

// Each case queues a bad-MAC fault for one message type, then builds and runs its query offline,
// and checks both the report and the requests the host logged. The fixture's template prepares the
// four status queries, while the phone check, which takes a telephone number, is built in place.
class ServiceQueryMacTest : public service_test::ServiceSuite {
protected:
    // No service is booked beforehand, so trace 7 of 1212 refers to nothing this test made; the
    // expected code does not depend on it.
    template <typename Query>
    std::shared_ptr<pos::AbstractTrade> query(const char* businessCode) {
        auto trade = configured(Offline<Query>::make());
        trade->oldTrace = 7;
        trade->oldDate = "1212";
        trade->businessCode = businessCode;
        return trade;
    }
};

TEST_F(ServiceQueryMacTest, AReplyWithABadMacEndsEveryQueryWithFF14) {
    struct Case {
        const char* name;
        int requestType;
        std::function<std::shared_ptr<pos::AbstractTrade>()> make;
    };
    // The entries hold factories, so a trade is created only when its turn comes, after its fault
    // is queued.
    const std::vector<Case> cases = {
        {"top-up query", 917, [&] { return query<pos::TelephoneRechargeQueryTrade>("0000000006"); }},
        {"second top-up query", 919, [&] { return query<pos::TelephoneRechargeQuery2Trade>("0000000011"); }},
        {"repayment query", 912, [&] { return query<pos::RepaymentQueryTrade>("0000000005"); }},
        {"transfer query", 915, [&] { return query<pos::SuperTransferQueryTrade>("0000000008"); }},
        {"phone check", 924,
         [&] {
             auto trade = configured(Offline<pos::TelephoneVerifyTrade>::make());
             trade->telephone = "13012345678";
             return std::shared_ptr<pos::AbstractTrade>(trade);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->tradeService().addFault(c.requestType, sim::MessageFault::BadMac);
        const auto report = run(c.make());
        EXPECT_FALSE(report.success);
        EXPECT_EQ(report.result.returnCode, pos::AbstractTrade::kCodeBadReplyMAC);
        // One host serves all five cases, and the count stays at one because no two cases share a
        // request type.
        EXPECT_EQ(requestsOfType(c.requestType).size(), 1u) << "the query went out once";
    }
}
