/*
 * Checks a phone number with the host and names the operator that serves it. prepareData puts the
 * number into the request, and describePayMessage later reads the operator from the answer. Codes
 * other than "00" take their text from the second top-up provider's table.
 */
#include "trade/services/TelephoneVerifyTrade.h"

#include "core/TradeError.h"
#include "trade/engine/TradeFields.h"
#include "trade/services/PayMessage.h"
#include "trade/services/TelephoneRecharge2ServerCode.h"

namespace pos {

std::shared_ptr<TelephoneVerifyTrade> TelephoneVerifyTrade::make() {
    return std::shared_ptr<TelephoneVerifyTrade>(new TelephoneVerifyTrade());
}

TelephoneVerifyTrade::TelephoneVerifyTrade() {
    tradeType = kTradeType;
    businessCode = "0000000011";
}

bool TelephoneVerifyTrade::prepareData() {
    if (!putTraceAndBatch(sendJson)) return false;
    sendJson["business_code"] = businessCode;
    TradeFields::put(sendJson, "telephone", telephone);
    return finishRequest();
}

std::optional<std::string> TelephoneVerifyTrade::describePayMessage(const std::string& payMsg) {
    const auto message = PayMessage::read(payMsg);
    const auto fields = message ? message->split('|') : std::nullopt;
    if (!fields || fields->size() < 2) return TradeError::getTradeErrorDesc("FF24");
    // The operator is the second field, index 1: a message that splits into "x" and "2" gives the
    // second name below.
    const std::string& carrier = (*fields)[1];
    if (carrier == "1") return "中国移动";
    if (carrier == "2") return "中国联通";
    if (carrier == "3") return "中国电信";
    return std::nullopt;
}

void TelephoneVerifyTrade::processTradeComplete() {
    TradeResult result = queryResult(kTypeName, kTradeType);
    // This check asks about a number, not an earlier trade, so the result carries no old trace
    // number.
    result.oldTraceNumber.reset();
    const std::string code = result.returnCode.value_or("");
    if (code == "00") {
        const auto payMsg = TradeFields::text(receiveJson, "pay_msg");
        // The description stays empty when "pay_msg" is missing or its operator is unknown, though
        // the code is still "00".
        result.resultDescription = payMsg ? describePayMessage(*payMsg) : std::nullopt;
    } else {
        result.resultDescription = TelephoneRecharge2ServerCode::sharedInstance()->getServerCodeDesc(code);
    }
    postSuccess(result);
}

void TelephoneVerifyTrade::processTradeFailed(const std::string& code) {
    postQueryFailure(code, kTypeName, kTradeType);
}

}  // namespace pos
