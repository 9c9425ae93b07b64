/*
 * Turns the answer to a repayment query into text for the user. An approved answer is described
 * from its "pay_msg", any other code from the repayment code table, and both are posted as a
 * success because the query itself was answered.
 */
#include "trade/services/RepaymentQueryTrade.h"

#include <algorithm>

#include "core/Algorithm.h"
#include "core/TradeError.h"
#include "trade/engine/TradeFields.h"
#include "trade/services/CreditRepaymentServerCode.h"
#include "trade/services/PayMessage.h"
#include "trade/services/ServiceResult.h"

namespace pos {

namespace {

std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

}  // namespace

std::shared_ptr<RepaymentQueryTrade> RepaymentQueryTrade::make() {
    return std::shared_ptr<RepaymentQueryTrade>(new RepaymentQueryTrade());
}

RepaymentQueryTrade::RepaymentQueryTrade() { tradeType = kTradeType; }

// Fields are cut by start and length, so the amount takes 12 positions from 130. One missing
// field, or an amount cent2Yuan cannot convert, replaces the whole text with that of "FF24"; the
// result's code is left as it was.
std::string RepaymentQueryTrade::describePayMessage(const std::string& payMsg) {
    const auto message = PayMessage::read(payMsg);
    const auto state = message ? message->field(64, 2) : std::nullopt;
    const auto account = message ? message->field(80, 30) : std::nullopt;
    const auto card = message ? message->field(110, 20) : std::nullopt;
    const auto cents = message ? message->field(130, 12) : std::nullopt;
    const auto yuan = cents ? Algorithm::cent2Yuan(*cents) : std::nullopt;
    if (!state || !account || !card || !yuan) return TradeError::getTradeErrorDesc("FF24");
    // Spaces are removed before masking, so that the fixed-width padding is not counted as part of
    // the number.
    return "账号:" + TradeFields::maskedCard(withoutSpaces(*account)) +
           "\n信用卡账号:" + TradeFields::maskedCard(withoutSpaces(*card)) + "\n还款金额:" + *yuan +
           "\n交易处理状态:" + ServiceResult::statusText(*state);
}

void RepaymentQueryTrade::processTradeComplete() {
    TradeResult result = queryResult(kTypeName, kTradeType);
    const std::string code = result.returnCode.value_or("");
    if (code == "00") {
        result.resultDescription = describePayMessage(TradeFields::text(receiveJson, "pay_msg").value_or(""));
    } else {
        result.resultDescription = CreditRepaymentServerCode::sharedInstance()->getServerCodeDesc(code);
    }
    postSuccess(result);
}

void RepaymentQueryTrade::processTradeFailed(const std::string& code) {
    postQueryFailure(code, kTypeName, kTradeType);
}

std::optional<bool> RepaymentQueryTrade::booked() const { return bookedByPayMessage(); }

}  // namespace pos
