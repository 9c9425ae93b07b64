// Reads arbitrary text as a service trade's decoded host reply, the way the services turn it
// into a result: the answered result with each service's code table, the transfer channel's
// answer and its "FIELD57Data", and the queries' "pay_msg" (also the raw text as one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "trade/engine/TradeFields.h"
#include "trade/services/CreditRepaymentServerCode.h"
#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/ServiceResult.h"
#include "trade/services/TelephoneRecharge1ServerCode.h"
#include "trade/services/TelephoneRechargeQueryTrade.h"
#include "trade/services/TelephoneVerifyTrade.h"

namespace {

void describePayMessage(const std::string& payMsg) {
    if (pos::RepaymentQueryTrade::describePayMessage(payMsg).empty()) std::abort();
    if (pos::TelephoneRechargeQueryTrade::describePayMessage(payMsg).empty()) std::abort();
    (void)pos::TelephoneVerifyTrade::describePayMessage(payMsg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    describePayMessage(text);
    auto reply = platform::parseJson(text);
    if (!reply || !reply->is_object()) return 0;
    const platform::Json request = {{"trace", "000123"}, {"trans_type", "900"}, {"amount", "000000010000"}};
    const pos::ServerCode* tables[] = {pos::CreditRepaymentServerCode::sharedInstance().get(),
                                       pos::TelephoneRecharge1ServerCode::sharedInstance().get()};
    for (const auto* table : tables) {
        auto result = pos::ServiceResult::answered(request, *reply, "信用卡还款", 911, *table);
        pos::ServiceResult::describeTransferAnswer(result, *reply);
        (void)pos::ServiceResult::transferApproved(result.returnCode.value_or(""));
    }
    if (const auto payMsg = pos::TradeFields::text(*reply, "pay_msg")) describePayMessage(*payMsg);
    if (const auto status = pos::TradeFields::text(*reply, "status")) (void)pos::ServiceResult::statusText(*status);
    return 0;
}
