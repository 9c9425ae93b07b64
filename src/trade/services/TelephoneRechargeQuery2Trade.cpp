/*
 * Turns the answer to a top-up query into a result to show and, separately, into a verdict on
 * whether the top-up was booked. Both treat the same four codes as success, so the two lists must
 * stay alike.
 */
#include "trade/services/TelephoneRechargeQuery2Trade.h"

#include <set>
#include <string>

#include "trade/services/TelephoneRecharge2ServerCode.h"

namespace pos {

std::shared_ptr<TelephoneRechargeQuery2Trade> TelephoneRechargeQuery2Trade::make() {
    return std::shared_ptr<TelephoneRechargeQuery2Trade>(new TelephoneRechargeQuery2Trade());
}

TelephoneRechargeQuery2Trade::TelephoneRechargeQuery2Trade() {
    tradeType = kTradeType;
    businessCode = "0000000011";
}

void TelephoneRechargeQuery2Trade::processTradeComplete() {
    TradeResult result = queryResult(kTypeName, kResultType);
    const auto& table = *TelephoneRecharge2ServerCode::sharedInstance();
    const std::string code = result.returnCode.value_or("");
    // "S0" is thus posted as "00" with the text of "00", not its own. Other codes keep their value
    // and text.
    if (code == "00" || code == "S0" || code == "S1" || code == "SH") {
        result.returnCode = "00";
        result.resultDescription = table.getServerCodeDesc("00");
    } else {
        result.resultDescription = table.getServerCodeDesc(code);
    }
    postSuccess(result);
}

void TelephoneRechargeQuery2Trade::processTradeFailed(const std::string& code) {
    postQueryFailure(code, kTypeName, kResultType);
}

// The provider's codes of a top-up still under way or of its own fault tell nothing yet.
std::optional<bool> TelephoneRechargeQuery2Trade::booked() const {
    static const std::set<std::string> kUntold = {"G2", "GA", "GB", "GC", "GJ", "GR", "GT"};
    const auto code = answerCode();
    // No verdict is not a refusal: "GA" gives nothing, "SH" gives true and "GE" gives false.
    if (!code || queryRefusedItself(*code) || kUntold.contains(*code)) return std::nullopt;
    return *code == "00" || *code == "S0" || *code == "S1" || *code == "SH";
}

}  // namespace pos
