#include "trade/engine/TCUploadTrade.h"

#include "core/GlobleData.h"
#include "core/ServerCode.h"
#include "core/StringUtil.h"
#include "core/TradeError.h"
#include "net/socket/SSLSocketConnection.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "trade/engine/ReplyEnvelope.h"
#include "trade/engine/RequestEnvelope.h"

namespace pos {

namespace {

const char* const kTraceKey = "traceNO";

std::optional<std::string> textOf(const platform::Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void putOptional(platform::Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) {
        json[key] = *value;
    } else {
        json.erase(key);
    }
}

int32_t traceOf(const platform::Json& request) {
    const auto it = request.find("trace");
    return it != request.end() && it->is_number_integer() ? it->get<int32_t>() : 0;
}

}  // namespace

std::shared_ptr<TCUploadTrade> TCUploadTrade::make() { return std::shared_ptr<TCUploadTrade>(new TCUploadTrade()); }

TCUploadTrade::TCUploadTrade() {
    tradeType = kTradeType;
    transtype = "01";
}

void TCUploadTrade::start() {
    if (!prepareData()) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    calcToServerMAC();
}

bool TCUploadTrade::prepareData() {
    sendJson = source.is_object() ? source : platform::Json::object();
    auto& defaults = platform::UserDefaults::standard();
    const bool hadTrace = defaults.has(kTraceKey);
    const int64_t trace = defaults.incrementInteger(kTraceKey);
    sendJson["EMVDataLen"] = 0;
    sendJson["EMVData"] = "";
    sendJson["EMVTC"] = StringUtil::nsdata2HexStr(tc);
    sendJson["EMVTCLen"] = tc.size();
    sendJson["term_ret_code"] = "00";
    sendJson["trans_type"] = kTradeType;
    sendJson["trace"] = trace;
    sendJson["invoice"] = trace;
    if (hadTrace) {
        sendJson["old_trace"] = trace - 1;
    } else {
        sendJson.erase("old_trace");
    }
    putOptional(sendJson, "tradeOrin", tradeOrin);
    putOptional(sendJson, "tradeOrinKey", tradeOrinKey);
    const auto globals = GlobleData::sharedInstance();
    putOptional(sendJson, "app_ver", globals->login_appver());
    sendJson["os_category"] = "ios";
    putOptional(sendJson, "member_no", globals->login_username());
    putOptional(sendJson, "pos_sn", globals->login_devicecd());
    for (const char* key : {"trans_name", "merchant_name", "return_describe", "bank_name"}) sendJson.erase(key);
    auto body = RequestEnvelope::encode(sendJson);
    if (!body) return false;
    sendData = std::move(*body);
    return true;
}

// The connection is the parent's and already open: no connect, and the MAC is not printed.
void TCUploadTrade::processCalcToServerMAC(const std::optional<platform::Bytes>& mac) {
    const auto message = mac ? RequestEnvelope::seal(sendData.value_or(platform::Bytes{}), *mac) : std::nullopt;
    if (!message) {
        tradeFailed(RequestEnvelope::kCodeUnusableMAC);
        return;
    }
    sendData = *message;
    // Socket operations belong to the main thread; the reader answered on its own.
    platform::DispatchQueue::main()->async(guarded([](AbstractTrade& t) {
        if (!t.connection) {
            t.onError(1, std::nullopt);
            return;
        }
        t.connection->setDelegate(std::static_pointer_cast<ConnectionDelegate>(t.shared_from_this()));
        t.send();
    }));
}

void TCUploadTrade::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

// The parent closes the connection once it has its delegate back.
void TCUploadTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    const auto reply = ReplyEnvelope::open(recvData.value_or(platform::Bytes{}), mac.value_or(platform::Bytes{}));
    if (!reply.ok()) {
        tradeFailed(reply.code);
        return;
    }
    receiveJson = *reply.receiveJson;
    tradeCompleted();
}

void TCUploadTrade::onError(int32_t reason, const std::optional<platform::Error>&) {
    if (hasEnded()) return;
    switch (reason) {
        case 1: tradeFailed(kCodeConnect); return;
        case 2: return;
        case 3: tradeFailed(kCodeSend); return;
        case 4: tradeFailed(kCodeReceive); return;
        default: tradeFailed(kCodeConnectionUnknown);
    }
}

void TCUploadTrade::processTradeComplete() {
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
    result.merchantName = textOf(receiveJson, "merchant_name");
    result.posSN = GlobleData::sharedInstance()->login_devicecd();
    result.amount = amount;
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, result] {
        if (self->onTradeSuccess) self->onTradeSuccess(result);
    });
}

void TCUploadTrade::processTradeFailed(const std::string& code) {
    TradeResult result;
    result.transactionResult = 1;
    result.transactionTypeName = kTypeName;
    result.transactionType = kTradeType;
    result.traceNumber = traceOf(sendJson);
    result.resultDescription = TradeError::getTradeErrorDesc(code);
    result.returnCode = code;
    result.needVoid = false;
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, result] {
        if (self->onTradeFailed) self->onTradeFailed(result);
    });
}

}  // namespace pos
