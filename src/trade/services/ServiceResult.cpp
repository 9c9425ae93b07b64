/*
 * Turns host answers into the codes and words the operator sees. A general result is built first
 * with the code table the caller passes; for the transfer channel its code and description are
 * then overwritten from the same reply.
 */
#include "trade/services/ServiceResult.h"

#include "core/TradeError.h"
#include "trade/engine/ReplyEnvelope.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

constexpr const char* kUnreadableDescription = "FF24";
constexpr const char* kDescriptionMark = "AB";

}  // namespace

TradeResult ServiceResult::answered(const platform::Json& request, const platform::Json& reply, const char* typeName,
                                    int32_t tradeType, const ServerCode& table) {
    TradeResult result = TradeFields::answered(request, reply, typeName, tradeType);
    TradeFields::putIssuer(result, reply);
    result.resultDescription = table.getServerCodeDesc(result.returnCode.value_or(""));
    return result;
}

bool ServiceResult::transferApproved(const std::string& code) { return code == "00" || code == "o0" || code == "O0"; }

void ServiceResult::describeTransferAnswer(TradeResult& result, platform::Json& reply) {
    const std::string code = TradeFields::text(reply, "return_code").value_or("");
    if (transferApproved(code)) {
        // Folds "o0" and "O0" into "00", so code that compares with "00" needs to know only one
        // approval.
        result.returnCode = "00";
        result.resultDescription = ServerCode::sharedInstance()->getServerCodeDesc("00");
        return;
    }
    result.returnCode = code;
    const auto carried = TradeFields::text(reply, "FIELD57Data");
    if (!carried || carried->empty()) {
        result.resultDescription = ServerCode::sharedInstance()->getServerCodeDesc(code);
        return;
    }
    const auto text = ReplyEnvelope::restoreGB18030(*carried);
    if (!text) {
        result.resultDescription = TradeError::getTradeErrorDesc(kUnreadableDescription);
        return;
    }
    // Stored before the mark is checked, so the reply keeps the restored text with its mark. A
    // second call on the same reply would restore text that is already restored.
    reply["FIELD57Data"] = *text;
    // "ABxyz" gives "xyz" and a bare "AB" gives an empty description; without the mark the text of
    // "FF24" is shown instead.
    result.resultDescription = text->starts_with(kDescriptionMark) ? text->substr(2)
                                                                  : TradeError::getTradeErrorDesc(kUnreadableDescription);
}

std::string ServiceResult::statusText(const std::string& status) {
    if (status == "31") return "交易成功";
    if (status == "22") return "处理中";
    if (status == "32") return "交易失败";
    return "未知状态";
}

}  // namespace pos
