// Every request that takes a trace number takes it under one rule: while the settings were found
// damaged no trade sends anything until a sign-in sets the trace again, and a phone whose block
// of traces is used up signs in again first. Neither refusal lets a request reach the host.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "platform/foundation/UserDefaults.h"
#include "sim/host/Terminal.h"
#include "sim/host/TradeService.h"
#include "tests/trade/engine/support/HostVersionsRaised.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/EMVUpdate.h"
#include "trade/engine/TradeFields.h"
#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/RepaymentTrade.h"

using trade_test::Offline;
using trade_test::Report;

namespace {

// Why no trace can be taken.
enum class Stop { NotesHeld, BlockUsedUp };

class TraceTakingTest;

// One road that takes a trace: the host request it would send, and how it is run.
struct TraceRoad {
    const char* name;
    int requestType;
    Report (TraceTakingTest::*run)(Stop);
};

void PrintTo(const TraceRoad& road, std::ostream* out) { *out << road.name; }
void PrintTo(Stop stop, std::ostream* out) { *out << (stop == Stop::NotesHeld ? "notes held" : "block used up"); }

class TraceTakingTest : public service_test::ServiceSuite,
                        public ::testing::WithParamInterface<std::tuple<TraceRoad, Stop>> {
public:
    Report sale(Stop stop) {
        arrange(stop);
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin(kPin);
        auto trade = configured(Offline<pos::ConsumeTrade>::make());
        trade->amount = "1.00";
        trade->businessCode = "0000000001";
        return run(trade);
    }

    Report repaymentRequest(Stop stop) {
        arrange(stop);
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin(kPin);
        return run(repayment("2.00", "4392260012345678"));
    }

    Report repaymentQuery(Stop stop) {
        arrange(stop);
        auto trade = configured(Offline<pos::RepaymentQueryTrade>::make());
        trade->oldTrace = 1;
        trade->oldDate = "20240101";
        trade->businessCode = "0000000005";
        return run(trade);
    }

    // The EMV update runs inside a sign-in, after the sign-in has stored what its reply carries:
    // the host's reply leaves the hold on (it carries no trace) or hands out a block with no
    // trace left in it.
    Report emvUpdate(Stop stop) {
        trade_test::raiseHostVersions(host->tradeService().emvParameters());
        if (stop == Stop::NotesHeld) {
            holdNotes();
            host->tradeService().setSignInScript(sim::SignInScript::WithoutTraceAndBatch);
        } else {
            host->terminals().update(kHardwareSerial, [](sim::Terminal& terminal) {
                terminal.trace = sim::TradeService::kMaxTrace;
                terminal.tracesHandedOut = sim::TradeService::kMaxTrace;
            });
        }
        return run(configured(Offline<pos::CheckInTrade>::make()));
    }

protected:
    void TearDown() override {
        platform::UserDefaults::standard().remove(platform::UserDefaults::kSetAsideKey);
        ServiceSuite::TearDown();
    }

private:
    static void holdNotes() {
        platform::UserDefaults::standard().setString(platform::UserDefaults::kSetAsideKey, "defaults.json.damaged-1");
    }

    void arrange(Stop stop) {
        if (stop == Stop::NotesHeld) {
            holdNotes();
            return;
        }
        auto& defaults = platform::UserDefaults::standard();
        ASSERT_TRUE(defaults.has(pos::TradeFields::kTraceEndKey)) << "the sign-in handed out a block";
        defaults.setInteger("traceNO", defaults.integer(pos::TradeFields::kTraceEndKey));
    }
};

TEST_P(TraceTakingTest, NoRequestLeavesWithoutATraceTheRuleAllows) {
    const auto& [road, stop] = GetParam();
    const size_t sentBefore = requestsOfType(road.requestType).size();
    const Report report = (this->*road.run)(stop);
    EXPECT_FALSE(report.success);
    const std::string expected =
        stop == Stop::NotesHeld ? pos::AbstractTrade::kCodeNotesLost : pos::AbstractTrade::kCodeSignInAgain;
    EXPECT_EQ(report.result.returnCode, expected) << report.result.resultDescription.value_or("");
    EXPECT_EQ(requestsOfType(road.requestType).size(), sentBefore) << "a request reached the host";
}

const TraceRoad kRoads[] = {
    {"Sale", pos::ConsumeTrade::kTradeType, &TraceTakingTest::sale},
    {"Repayment", pos::RepaymentTrade::kTradeType, &TraceTakingTest::repaymentRequest},
    {"RepaymentQuery", pos::RepaymentQueryTrade::kTradeType, &TraceTakingTest::repaymentQuery},
    {"EmvUpdate", pos::EMVUpdate::kTradeType, &TraceTakingTest::emvUpdate},
};

INSTANTIATE_TEST_SUITE_P(Roads, TraceTakingTest,
                         ::testing::Combine(::testing::ValuesIn(kRoads),
                                            ::testing::Values(Stop::NotesHeld, Stop::BlockUsedUp)),
                         [](const ::testing::TestParamInfo<std::tuple<TraceRoad, Stop>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Stop::NotesHeld ? "NotesHeld" : "BlockUsedUp");
                         });

}  // namespace
