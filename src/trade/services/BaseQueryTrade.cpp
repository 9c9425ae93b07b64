/*
 * Asks the host about an earlier trade and turns the answer into a result and, where it can be
 * told, a verdict on whether that trade was booked. The reader's date and time start the request,
 * which takes its own trace before its MAC is computed; the reply must be accepted before the
 * connection is closed. Results and verdict are read from receiveJson, so they mean something only
 * once a reply is there.
 */
#include "trade/services/BaseQueryTrade.h"

#include <set>

#include "trade/engine/TradeFields.h"
#include "trade/services/PayMessage.h"
#include "trade/services/ServiceRequest.h"

namespace pos {

namespace {

// Where the record of "pay_msg" names its trade: the terminal's date, then the trace.
constexpr size_t kPayRecordDateAt = 0;
constexpr size_t kPayRecordDateLength = 8;
constexpr size_t kPayRecordTraceAt = 8;
constexpr size_t kPayRecordTraceLength = 6;

std::optional<int64_t> payRecordTraceValue(const std::optional<std::string>& text) {
    // Tested first because stoll throws on text without a number and accepts signs and trailing
    // letters. The six characters the caller takes cannot overflow it.
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(*text);
}

}  // namespace

BaseQueryTrade::BaseQueryTrade() { transtype = "01"; }

// A record that cannot be read names no trade, so it is nobody's.
std::optional<AnswerMatch::RecordNames> BaseQueryTrade::payMessageRecord(const platform::Json& answer) {
    // None means the answer has no record at all; one that is there but unreadable gives empty
    // names instead, so the two stay apart.
    if (!answer.contains("pay_msg")) return std::nullopt;
    const auto message = PayMessage::read(TradeFields::text(answer, "pay_msg").value_or(""));
    const auto date = message ? message->field(kPayRecordDateAt, kPayRecordDateLength) : std::nullopt;
    const auto trace = message ? payRecordTraceValue(message->field(kPayRecordTraceAt, kPayRecordTraceLength)) : std::nullopt;
    if (!date || !trace) return AnswerMatch::RecordNames{};
    // A record starting "20140506000123" names date "20140506" and trace 123.
    return AnswerMatch::RecordNames{*date, *trace};
}

void BaseQueryTrade::processGetDateTime(const KLC_DateTime& dateTime) {
    if (dateTime.date) sendJson["pos_date"] = *dateTime.date;
    if (dateTime.time) sendJson["pos_time"] = *dateTime.time;
    if (prepareData()) calcToServerMAC();
}

bool BaseQueryTrade::prepareData() {
    ServiceRequest::putQueryKeys(sendJson, oldDate, oldTrace, businessCode);
    if (!putTraceAndBatch(sendJson)) return false;
    // Set after putTraceAndBatch so that the queried trade's batch wins over a stored one under
    // the same key, and before finishRequest so that it is part of the request.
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

// These codes refuse the question, so they say nothing about the trade asked about.
bool BaseQueryTrade::queryRefusedItself(const std::string& code) {
    static const std::set<std::string> kQueryRefused = {kCodeHostFault, kCodeMacNotChecked, "30", "12", "94"};
    return kQueryRefused.contains(code);
}

// True is booked, false is not booked, none is not known. "00" only says the query was answered:
// the two characters at offset 64 of "pay_msg" decide, and another state or an unreadable message
// stays unknown rather than counting as failed.
std::optional<bool> BaseQueryTrade::bookedByPayMessage() const {
    const auto code = answerCode();
    if (!code || queryRefusedItself(*code)) return std::nullopt;
    if (*code == kCodeNoSuchOriginal) return false;
    if (*code != "00") return std::nullopt;
    const auto message = PayMessage::read(TradeFields::text(receiveJson, "pay_msg").value_or(""));
    const auto state = message ? message->field(64, 2) : std::nullopt;
    if (state == kStateBooked) return true;
    if (state == kStateFailed) return false;
    return std::nullopt;
}

}  // namespace pos
