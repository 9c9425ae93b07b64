// test-labels: threads
// The service trades the host never takes back (top-ups, transfers, the repayment): an app
// killed while one waits for its answer leaves no reversal behind, and the next start's first
// trade sends none, so the host's journal keeps what it booked.
#include <gtest/gtest.h>

#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/PendingReversal.h"

using sim::ReaderCard;
using trade_test::Hooked;
using trade_test::Offline;

class ServiceKillTest : public service_test::ServiceSuite {
protected:
    trade_test::Report nextStartsFirstTrade() {
        handler->presentCard(ReaderCard::stripe());
        handler->typePin(kPin);
        auto trade = configured(Hooked<pos::BalanceTrade>::make());
        trade->businessCode = "0000000001";
        return run(trade);
    }
};

TEST_F(ServiceKillTest, AppKilledWhileAwaitingTheAnswerOwesNoReversal) {
    for (const int type : {916, 918, 914, 923, 911}) {
        SCOPED_TRACE(type);
        SetUp();
        const int64_t before = host->journal().netDebit(kPayer);
        killWhileWaiting(readyService(type), type);
        ASSERT_EQ(host->journal().netDebit(kPayer), before + 200) << "the host booked the trade";
        EXPECT_TRUE(pos::PendingReversal::entries().value().empty()) << "nothing kept when the request left";

        EXPECT_TRUE(nextStartsFirstTrade().success);
        EXPECT_TRUE(requestsOfType(904).empty());
        EXPECT_EQ(host->journal().netDebit(kPayer), before + 200) << "what was delivered stays paid";
        TearDown();
    }
}
