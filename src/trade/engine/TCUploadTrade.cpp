/*
 * Runs one extra host exchange for a chip trade over a connection it does not open. start builds
 * and encodes the request and asks for its MAC; the sealed message is then sent from the main
 * queue, and the received bytes go through a MAC check before the trade completes. sendData first
 * holds the body and later the whole message, while sendJson stays available for the result's
 * trace and batch number.
 */
#include "trade/engine/TCUploadTrade.h"

#include "core/StringUtil.h"
#include "net/socket/SSLSocketConnection.h"
#include "platform/foundation/DispatchQueue.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/TradeFields.h"

namespace pos {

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
    // Starts from a copy of the reply, so fields not overwritten or erased below go back to the
    // host as they came.
    sendJson = source.is_object() ? source : platform::Json::object();
    sendJson["EMVDataLen"] = 0;
    sendJson["EMVData"] = "";
    sendJson["EMVTC"] = StringUtil::nsdata2HexStr(tc);
    // Counts the bytes of tc, not the characters of its hexadecimal text.
    sendJson["EMVTCLen"] = tc.size();
    sendJson["term_ret_code"] = "00";
    sendJson["trans_type"] = kTradeType;
    if (!putTraceAndPrevious(sendJson)) return false;
    TradeFields::putOriginAndTerminal(sendJson, tradeOrin, tradeOrinKey);
    for (const char* key : {"trans_name", "merchant_name", "return_describe", "bank_name"}) sendJson.erase(key);
    auto body = RequestEnvelope::encode(sendJson);
    if (!body) return false;
    sendData = std::move(*body);
    return true;
}

// The connection is the parent's and already open: no connect, and the MAC is not printed.
void TCUploadTrade::processCalcToServerMAC(const std::optional<platform::Bytes>& mac) {
    // A missing MAC and one of the wrong length end alike, with no message.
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
        // Set before send, so that the answer and the errors of this exchange come here rather
        // than to the parent.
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
    if (!acceptReply(mac)) return;
    tradeCompleted();
}

void TCUploadTrade::onError(int32_t reason, const std::optional<platform::Error>&) {
    // A late connection event must not give an ended trade a second outcome.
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
    TradeResult result = TradeFields::answered(sendJson, receiveJson, kTypeName, kTradeType);
    // The shared answered builder fills neither the card number nor the amount.
    result.pan = pan;
    result.amount = amount;
    postSuccess(result);
}

void TCUploadTrade::processTradeFailed(const std::string& code) {
    postFailure(TradeFields::failed(code, kTypeName, kTradeType, TradeFields::integer(sendJson, "trace")));
}

}  // namespace pos
