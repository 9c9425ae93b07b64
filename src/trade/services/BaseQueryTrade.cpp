#include "trade/services/BaseQueryTrade.h"

#include "trade/engine/TradeFields.h"
#include "trade/services/PayMessage.h"
#include "trade/services/ServiceRequest.h"

namespace pos {

BaseQueryTrade::BaseQueryTrade() { transtype = "01"; }

void BaseQueryTrade::processGetDateTime(const KLC_DateTime& dateTime) {
    if (dateTime.date) sendJson["pos_date"] = *dateTime.date;
    if (dateTime.time) sendJson["pos_time"] = *dateTime.time;
    if (prepareData()) calcToServerMAC();
}

bool BaseQueryTrade::prepareData() {
    ServiceRequest::putQueryKeys(sendJson, oldDate, oldTrace, businessCode);
    if (!putTraceAndBatch(sendJson)) return false;
    if (!oldBatch.empty()) sendJson["lBatchNo"] = oldBatch;
    return finishRequest();
}

void BaseQueryTrade::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

// The connection is closed once the reply is read; its close completes the query.
void BaseQueryTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    if (!acceptReply(mac)) return;
    disconnect();
}

TradeResult BaseQueryTrade::queryResult(const char* typeName, int32_t resultType) const {
    TradeResult result = TradeFields::answered(sendJson, receiveJson, typeName, resultType);
    TradeFields::putIssuer(result, receiveJson);
    result.pan = pan;
    result.oldTraceNumber = std::to_string(oldTrace);
    result.amount = amount;
    return result;
}

void BaseQueryTrade::postQueryFailure(const std::string& code, const char* typeName, int32_t resultType) {
    postFailure(TradeFields::failed(code, typeName, resultType, TradeFields::integer(sendJson, "trace")));
}

std::optional<std::string> BaseQueryTrade::answerCode() const { return TradeFields::text(receiveJson, "return_code"); }

bool BaseQueryTrade::hostCouldNotLook(const std::string& code) {
    return code == kCodeHostFault || code == kCodeMacNotChecked;
}

std::optional<bool> BaseQueryTrade::bookedByPayMessage() const {
    const auto code = answerCode();
    if (!code || hostCouldNotLook(*code)) return std::nullopt;
    if (*code != "00") return false;
    const auto message = PayMessage::read(TradeFields::text(receiveJson, "pay_msg").value_or(""));
    const auto state = message ? message->field(64, 2) : std::nullopt;
    if (state == kStateBooked) return true;
    if (state == kStateFailed) return false;
    return std::nullopt;
}

}  // namespace pos
