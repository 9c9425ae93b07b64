// A service trade's request held on its way to the host past the app's wait, as a slow network
// can: the app gives up, the operator asks its query, which comes back "not found", and only
// then the request reaches the host. The host must refuse it, so that the card is charged for
// nothing the app and the query said did not happen, and a second query must say the same.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/trade/engine/support/AnswerWaitShortened.h"
#include "tests/trade/engine/support/HeldRequest.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/SuperTransferQueryTrade.h"
#include "trade/services/TelephoneRecharge2Trade.h"
#include "trade/services/TelephoneRechargeQuery2Trade.h"
#include "trade/services/TelephoneRechargeQueryTrade.h"
#include "trade/services/TelephoneRechargeTrade.h"

using sim::ReaderCard;
using trade_test::AnswerWaitShortened;
using trade_test::Offline;
using trade_test::Report;

namespace {

const std::string kLateCreditCard = "4392260012345678";

}  // namespace

class LateServiceRequestTest : public service_test::ServiceSuite {
protected:
    void TearDown() override {
        held.reset();  // a failed test must not leave the host's connection thread held
        ServiceSuite::TearDown();
    }

    // Each trade's wait for the host's answer alone runs on the shortened clock: the held
    // request is let go only after the app has given up.
    Report lateTransfer() {
        auto trade = filled(configured(Offline<AnswerWaitShortened<pos::PrivateTransferTrade>>::make()), "12.34");
        trade->transferInCardNO = kPayee;
        return transferBySwipe(trade);
    }
    Report lateRepayment() {
        auto trade = configured(Offline<AnswerWaitShortened<pos::RepaymentTrade>>::make());
        trade->amount = "12.34";
        trade->businessCode = "0000000005";
        trade->creditPan = kLateCreditCard;
        trade->requestCreditCardNODelegate = form;
        handler->presentCard(ReaderCard::stripe());
        handler->typePin(kPin);
        return run(trade);
    }
    template <typename TopUp>
    Report lateTopUp() {
        auto trade = configured(Offline<AnswerWaitShortened<TopUp>>::make());
        trade->amount = "50";
        trade->telephoneNO = "13800138000";
        handler->presentCard(ReaderCard::stripe());
        handler->typePin(kPin);
        return run(trade);
    }
    template <typename Query>
    Report query(int32_t trace, const char* businessCode) {
        auto trade = configured(Offline<Query>::make());
        trade->oldTrace = trace;
        trade->businessCode = businessCode;
        return run(trade);
    }

    std::unique_ptr<trade_test::HeldRequest> held;
};

TEST_F(LateServiceRequestTest, AServiceRequestArrivingAfterItsQuerySaidNotFoundIsRefusedAndMovesNothing) {
    struct Case {
        const char* name;
        int requestType;
        std::string credited;  // the card the trade credits ("" for none)
        std::string notFound;  // the query's answer when it finds nothing
        std::function<Report()> pay;
        std::function<Report(int32_t)> ask;
    };
    const std::vector<Case> cases = {
        {"transfer", 914, kPayee, "25", [&] { return lateTransfer(); },
         [&](int32_t trace) { return query<pos::SuperTransferQueryTrade>(trace, "0000000008"); }},
        {"repayment", 911, kLateCreditCard, "E6", [&] { return lateRepayment(); },
         [&](int32_t trace) { return query<pos::RepaymentQueryTrade>(trace, "0000000005"); }},
        {"top-up", 916, "", "E6", [&] { return lateTopUp<pos::TelephoneRechargeTrade>(); },
         [&](int32_t trace) { return query<pos::TelephoneRechargeQueryTrade>(trace, "0000000006"); }},
        {"second provider's top-up", 918, "", "GK", [&] { return lateTopUp<pos::TelephoneRecharge2Trade>(); },
         [&](int32_t trace) { return query<pos::TelephoneRechargeQuery2Trade>(trace, "0000000011"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t payerBefore = host->journal().netDebit(kPayer);
        const int64_t creditedBefore = c.credited.empty() ? 0 : host->journal().netDebit(c.credited);
        held = std::make_unique<trade_test::HeldRequest>(*host, c.requestType);
        const Report failed = c.pay();
        ASSERT_FALSE(failed.success);
        const int32_t trace = failed.result.traceNumber;
        ASSERT_FALSE(hostTrade(trace)) << "the host has not seen the request yet";

        EXPECT_EQ(c.ask(trace).result.returnCode, c.notFound) << "the query came first";

        held->forward();
        ASSERT_TRUE(trade_test::runUntil([&] { return hostTrade(trace).has_value(); }, 900)) << "the late request came";
        EXPECT_EQ(hostTrade(trace)->state, sim::HostJournal::TradeState::Declined);
        EXPECT_EQ(hostTrade(trace)->returnCode, "12");
        EXPECT_EQ(host->journal().netDebit(kPayer), payerBefore) << "the query said the trade does not exist";
        if (!c.credited.empty()) {
            EXPECT_EQ(host->journal().netDebit(c.credited), creditedBefore);
        }
        EXPECT_EQ(c.ask(trace).result.returnCode, c.notFound) << "the journal holds no such trade";
        held.reset();
    }
}
