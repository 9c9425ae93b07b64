// How each service's status query reads the host's answer as booked, not booked or untold:
// only an answer that says the service is done settles it as a success, and only one that says
// it failed or is not there as a failure; a refusal of the query itself tells nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/SuperTransferQueryTrade.h"
#include "trade/services/TelephoneRechargeQuery2Trade.h"
#include "trade/services/TelephoneRechargeQueryTrade.h"

namespace {

struct VerdictCase {
    const char* query;
    const char* returnCode;  // none: no answer accepted
    const char* state;       // the "pay_msg" processing state, none: no "pay_msg"
    std::optional<bool> booked;
};

std::shared_ptr<pos::BaseQueryTrade> verdictQuery(const std::string& name) {
    if (name == "transfer") return pos::SuperTransferQueryTrade::make();
    if (name == "repayment") return pos::RepaymentQueryTrade::make();
    if (name == "top-up") return pos::TelephoneRechargeQueryTrade::make();
    return pos::TelephoneRechargeQuery2Trade::make();
}

TEST(ServiceQueryVerdictTest, EachQueryTellsBookedOnlyFromAnAnswerThatSaysSo) {
    const char* const kBooked = pos::BaseQueryTrade::kStateBooked;
    const char* const kFailed = pos::BaseQueryTrade::kStateFailed;
    const char* const kFault = pos::BaseQueryTrade::kCodeHostFault;
    const char* const kMac = pos::BaseQueryTrade::kCodeMacNotChecked;
    const VerdictCase cases[] = {
        {"transfer", nullptr, nullptr, std::nullopt},
        {"transfer", "00", nullptr, true},
        {"transfer", "o0", nullptr, true},
        {"transfer", "25", nullptr, false},
        {"transfer", "51", nullptr, false},
        {"transfer", kFault, nullptr, std::nullopt},
        {"transfer", kMac, nullptr, std::nullopt},
        {"repayment", "00", kBooked, true},
        {"repayment", "00", kFailed, false},
        {"repayment", "00", "22", std::nullopt},
        {"repayment", "00", nullptr, std::nullopt},
        {"repayment", "E6", nullptr, false},
        {"repayment", "30", nullptr, std::nullopt},
        {"repayment", "12", nullptr, std::nullopt},
        {"repayment", kFault, nullptr, std::nullopt},
        {"top-up", "00", kBooked, true},
        {"top-up", "00", kFailed, false},
        {"top-up", "00", "22", std::nullopt},
        {"top-up", "E6", nullptr, false},
        {"top-up", "94", nullptr, std::nullopt},
        {"top-up 2", "S0", nullptr, true},
        {"top-up 2", "S1", nullptr, true},
        {"top-up 2", "GC", nullptr, std::nullopt},
        {"top-up 2", "GB", nullptr, std::nullopt},
        {"top-up 2", "GE", nullptr, false},
        {"top-up 2", "GK", nullptr, false},
        {"top-up 2", kFault, nullptr, std::nullopt},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.query) + " " + (one.returnCode ? one.returnCode : "-") + " " +
                     (one.state ? one.state : "-"));
        const auto query = verdictQuery(one.query);
        if (one.returnCode) query->receiveJson["return_code"] = one.returnCode;
        if (one.state) query->receiveJson["pay_msg"] = std::string(64, '0') + one.state + std::string(20, ' ');
        EXPECT_EQ(query->booked(), one.booked);
    }
}

}  // namespace
