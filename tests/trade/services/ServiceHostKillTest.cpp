// test-shards: 7
// The reversible service payments (the taxi fare, the laboratory payment and its order notice)
// with the payment host run as its own program, killed (SIGKILL) at each point of the message
// and started again on the same journal: after the app's recovery run the card's net debit and
// each payment's service row (done, and for the laboratory linked to its order) are what the
// app reported approved.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "sim/host/HostJournal.h"
#include "sim/host/ServiceLedger.h"
#include "tests/trade/engine/support/HostKillSuite.h"
#include "tests/trade/services/support/LaboratoryOrder.h"
#include "trade/engine/PendingReversal.h"
#include "trade/services/OrderNotifyTrade.h"
#include "trade/services/RazazUdoTrade.h"
#include "trade/services/TexiTrade.h"

using trade_test::Offline;
using trade_test::Report;

class ServiceHostKillTest : public trade_test::HostKillSuite {
public:
    static constexpr int64_t kFareCents = 3000;
    static constexpr int64_t kLaboratoryCents = 8800;
    static std::vector<const char*> killPoints() { return {std::begin(kKillPoints), std::end(kKillPoints)}; }

protected:

    // A taxi fare (929) or a laboratory payment (927, with its order notice) from the normal card.
    Report pay(int type) {
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin(kPin);
        if (type == pos::TexiTrade::kTradeTypeMeter) {
            auto trade = configured(Offline<pos::TexiTrade>::make());
            trade->tradeType = type;
            trade->businessCode = "5000000012";
            trade->amount = yuan(kFareCents);
            trade->addi_amount = "2.00";
            return run(trade);
        }
        auto trade = configured(Offline<pos::RazazUdoTrade>::make());
        service_test::fillLaboratoryOrder(*trade);
        return run(trade);
    }
};

namespace {

// A payment and the point of a message where the host dies: the trade type whose message
// kills it, the type paid, and its amount.
struct ServiceKill {
    int killed;
    int paid;
    int64_t cents;
    const char* point;
};

void PrintTo(const ServiceKill& kill, std::ostream* out) { *out << kill.killed << " killed at " << kill.point; }

// Each kind of payment killed at each point is a case of its own, so that CTest's shards spread
// them. The notice links its order in one statement: it has no booking to be inside.
std::vector<ServiceKill> serviceKills() {
    const ServiceKill kinds[] = {
        {pos::TexiTrade::kTradeTypeMeter, pos::TexiTrade::kTradeTypeMeter, ServiceHostKillTest::kFareCents, ""},
        {pos::RazazUdoTrade::kTradeType, pos::RazazUdoTrade::kTradeType, ServiceHostKillTest::kLaboratoryCents, ""},
        {pos::OrderNotifyTrade::kTradeType, pos::RazazUdoTrade::kTradeType, ServiceHostKillTest::kLaboratoryCents, ""}};
    std::vector<ServiceKill> kills;
    for (const ServiceKill& kind : kinds) {
        for (const char* point : ServiceHostKillTest::killPoints()) {
            if (kind.killed == pos::OrderNotifyTrade::kTradeType && std::string(point) == "inside-booking") continue;
            kills.push_back({kind.killed, kind.paid, kind.cents, point});
        }
    }
    return kills;
}

std::string serviceKillName(const ::testing::TestParamInfo<ServiceKill>& info) {
    std::string name = std::to_string(info.param.killed) + "_" + info.param.point;
    std::erase(name, '-');
    return name;
}

class ServiceHostKillPointTest : public ServiceHostKillTest, public ::testing::WithParamInterface<ServiceKill> {};

// The payment killed the second time its message reaches the point: the first is answered, the
// second is lost and owed back.
TEST_P(ServiceHostKillPointTest, HostKilledAtThisPointOfAReversiblePaymentLeavesTheMoneyAndRowAsTheAppReported) {
    const ServiceKill kind = GetParam();
    struct Outcome {
        int type;
        int64_t trace;
        bool approved;
    };
    std::vector<Outcome> outcomes;
    int64_t approvedDebit = 0;
    {
        auto host = startHostDyingAt(kind.killed, kind.point, 2);
        ASSERT_TRUE(host->running());
        signIn();
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Report paid = pay(kind.paid);
            outcomes.push_back({kind.paid, paid.result.traceNumber, paid.success});
            if (paid.success) approvedDebit += kind.cents;
            EXPECT_EQ(paid.success, attempt == 0) << paid.result.returnCode.value_or("");
            if (!paid.success) {
                EXPECT_TRUE(paid.result.needVoid) << paid.result.returnCode.value_or("");
            }
        }
        EXPECT_TRUE(host->killed());
        EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u);
    }
    const auto host = recover();

    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(kKilledCardPan), approvedDebit);
    const auto read = oracle.serviceRows();
    ASSERT_FALSE(read.failed());
    const auto& rows = *read;
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(std::to_string(outcome.type) + " trace " + std::to_string(outcome.trace));
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& kept) {
            return kept.transType == outcome.type && kept.trace == outcome.trace;
        });
        if (outcome.approved) {
            ASSERT_NE(row, rows.end());
            EXPECT_EQ(row->status, sim::ServiceLedger::kStatusDone);
            if (outcome.type == pos::RazazUdoTrade::kTradeType) {
                EXPECT_FALSE(row->order.empty()) << "the order is paid";
            }
        } else if (row != rows.end()) {
            EXPECT_EQ(row->status, sim::ServiceLedger::kStatusFailed);
            EXPECT_TRUE(row->order.empty()) << "no order stays paid by a payment given back";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Points, ServiceHostKillPointTest, ::testing::ValuesIn(serviceKills()), serviceKillName);

}  // namespace
