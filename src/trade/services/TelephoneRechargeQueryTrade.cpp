/*
 * Asks how an earlier top-up ended and describes it from the answer's "pay_msg". The return code
 * decides whether that message is read at all: without "00" the provider's code table supplies the
 * text instead. Either way the result goes out through postSuccess, because the query itself was
 * answered.
 */
#include "trade/services/TelephoneRechargeQueryTrade.h"

#include "core/Algorithm.h"
#include "core/TradeError.h"
#include "trade/engine/TradeFields.h"
#include "trade/services/PayMessage.h"
#include "trade/services/ServiceResult.h"
#include "trade/services/TelephoneRecharge1ServerCode.h"

namespace pos {

std::shared_ptr<TelephoneRechargeQueryTrade> TelephoneRechargeQueryTrade::make() {
    return std::shared_ptr<TelephoneRechargeQueryTrade>(new TelephoneRechargeQueryTrade());
}

TelephoneRechargeQueryTrade::TelephoneRechargeQueryTrade() {
    tradeType = kTradeType;
    businessCode = "0000000006";
}

std::string TelephoneRechargeQueryTrade::describePayMessage(const std::string& payMsg) {
    const auto message = PayMessage::read(payMsg);
    const auto phone = message ? message->field(110, 13) : std::nullopt;
    const auto cents = message ? message->field(123, 12) : std::nullopt;
    const auto status = message ? message->field(64, 2) : std::nullopt;
    const auto yuan = cents ? Algorithm::cent2Yuan(*cents) : std::nullopt;
    // The pieces stand or fall together: one missing field, or cents that do not convert to yuan,
    // gives the error text rather than a partial description.
    if (!phone || !yuan || !status) return TradeError::getTradeErrorDesc("FF24");
    return "充值手机号:" + *phone + "\n充值金额:" + *yuan + "\n交易处理状态:" + ServiceResult::statusText(*status);
}

void TelephoneRechargeQueryTrade::processTradeComplete() {
    TradeResult result = queryResult(kTypeName, kTradeType);
    const auto& table = *TelephoneRecharge1ServerCode::sharedInstance();
    const std::string code = result.returnCode.value_or("");
    const std::string payMsg = TradeFields::text(receiveJson, "pay_msg").value_or("");
    // An approved answer without a message still gets the table's text for "00"; a missing return
    // code is looked up as an empty one.
    if (code != "00" || payMsg.empty()) {
        result.resultDescription = table.getServerCodeDesc(code);
    } else {
        result.resultDescription = describePayMessage(payMsg);
    }
    postSuccess(result);
}

void TelephoneRechargeQueryTrade::processTradeFailed(const std::string& code) {
    postQueryFailure(code, kTypeName, kTradeType);
}

std::optional<bool> TelephoneRechargeQueryTrade::booked() const { return bookedByPayMessage(); }

}  // namespace pos
