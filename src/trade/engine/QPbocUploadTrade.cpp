#include "trade/engine/QPbocUploadTrade.h"

#include "core/GlobleData.h"
#include "core/ServerCode.h"
#include "core/StringUtil.h"
#include "core/TradeError.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/ReplyEnvelope.h"
#include "trade/engine/RequestEnvelope.h"

namespace pos {

namespace {

const char* const kTraceKey = "traceNO";
const char* const kAccepted = "00";

std::optional<std::string> textOf(const platform::Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void putOptional(platform::Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

int32_t traceOf(const platform::Json& request) {
    const auto it = request.find("trace");
    return it != request.end() && it->is_number_integer() ? it->get<int32_t>() : 0;
}

}  // namespace

std::shared_ptr<QPbocUploadTrade> QPbocUploadTrade::make() {
    return std::shared_ptr<QPbocUploadTrade>(new QPbocUploadTrade());
}

QPbocUploadTrade::QPbocUploadTrade() {
    tradeType = kTradeType;
    transtype = "02";
}

void QPbocUploadTrade::start() {
    if (!prepareData()) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    calcToServerMAC();
}

bool QPbocUploadTrade::prepareData() {
    const KLC_QPOBCReadRecord record = qpbocResult.value_or(KLC_QPOBCReadRecord{});
    const platform::Bytes data = record.record.value_or(platform::Bytes{});
    pan = record.pan;
    amount = record.amount;
    auto& defaults = platform::UserDefaults::standard();
    const bool hadTrace = defaults.has(kTraceKey);
    const int64_t trace = defaults.incrementInteger(kTraceKey);

    platform::Json request = platform::Json::object();
    putOptional(request, "psam_no", hardSN);
    if (record.date) request["pos_date"] = "20" + *record.date;
    putOptional(request, "pos_time", record.time);
    putOptional(request, "pan", record.pan);
    putOptional(request, "EMVCardNo", record.panSn);
    putOptional(request, "amount", record.amount);
    request["EMVDataLen"] = 0;
    request["EMVData"] = "";
    request["EMVTC"] = StringUtil::nsdata2HexStr(data);
    request["EMVTCLen"] = data.size();
    request["term_ret_code"] = "00";
    request["invoice"] = trace;
    request["trace"] = trace;
    if (auto batch = defaults.value("batchNO")) request["lBatchNo"] = *batch;
    putOptional(request, "business_code", businessCode);
    request["trans_type"] = kTradeType;
    if (hadTrace) request["old_trace"] = trace - 1;
    putOptional(request, "tradeOrin", tradeOrin);
    putOptional(request, "tradeOrinKey", tradeOrinKey);
    const auto globals = GlobleData::sharedInstance();
    putOptional(request, "app_ver", globals->login_appver());
    request["os_category"] = "ios";
    putOptional(request, "member_no", globals->login_username());
    putOptional(request, "pos_sn", globals->login_devicecd());
    sendJson = std::move(request);

    auto body = RequestEnvelope::encode(sendJson);
    if (!body) return false;
    sendData = std::move(*body);
    return true;
}

void QPbocUploadTrade::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

void QPbocUploadTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    const auto reply = ReplyEnvelope::open(recvData.value_or(platform::Bytes{}), mac.value_or(platform::Bytes{}));
    if (!reply.ok()) {
        tradeFailed(reply.code);
        return;
    }
    receiveJson = *reply.receiveJson;
    processServerRespResult();
}

void QPbocUploadTrade::processServerRespResult() {
    if (textOf(receiveJson, "return_code") == kAccepted) {
        processDeleteTerminalRecord();
        return;
    }
    // Declined: the record stays on the reader for a later run.
    platform::DispatchQueue::main()->async(guarded([](AbstractTrade& t) { t.disconnect(); }));
}

void QPbocUploadTrade::processDeleteTerminalRecord() {
    reader->KLA_QPBOCDelOneRecord(
        latest ? kLatestIndex : kOldestIndex, guardedAnswer<bool>([](AbstractTrade& t, const bool&) {
            QPbocRecordCount::sharedInstance()->minusQPbocRecourdCount();
            // Socket operations belong to the main thread.
            platform::DispatchQueue::main()->async(
                static_cast<QPbocUploadTrade&>(t).guarded([](AbstractTrade& trade) { trade.disconnect(); }));
        }),
        readerFailed());
}

void QPbocUploadTrade::processTradeComplete() {
    TradeResult result;
    result.transactionResult = 0;
    result.transactionTypeName = kTypeName;
    result.transactionType = kTradeType;
    result.returnCode = textOf(receiveJson, "return_code");
    result.resultDescription = ServerCode::sharedInstance()->getServerCodeDesc(result.returnCode.value_or(""));
    result.needVoid = false;
    result.traceNumber = traceOf(sendJson);
    result.merchantID = textOf(receiveJson, "merchant_id");
    result.terminalID = textOf(receiveJson, "terminal_id");
    result.tradeDate = textOf(receiveJson, "host_date");
    result.tradeTime = textOf(receiveJson, "host_time");
    result.retriRefNumber = textOf(receiveJson, "RetriRefNum");
    result.authNumber = "";
    result.pan = pan;
    result.batchNumber = textOf(sendJson, "lBatchNo");
    result.cardExpireDate = textOf(receiveJson, "expire_date");
    result.bankID = textOf(receiveJson, "bank_id");
    result.bankName = textOf(receiveJson, "bank_name");
    result.merchantName = textOf(receiveJson, "merchant_name");
    result.posSN = GlobleData::sharedInstance()->login_devicecd();
    result.amount = amount;
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, result] {
        if (self->onTradeSuccess) self->onTradeSuccess(result);
    });
}

void QPbocUploadTrade::processTradeFailed(const std::string& code) {
    TradeResult result;
    result.transactionResult = 1;
    result.transactionTypeName = kTypeName;
    result.transactionType = kTradeType;
    result.traceNumber = traceOf(sendJson);
    result.resultDescription = TradeError::getTradeErrorDesc(code);
    result.returnCode = code;
    result.needVoid = false;
    result.pan = pan;
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, result] {
        if (self->onTradeFailed) self->onTradeFailed(result);
    });
}

}  // namespace pos
