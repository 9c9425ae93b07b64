/*
 * Runs a chain of reader commands and host exchanges in which each callback starts the next step.
 * The reader's authentication data goes out first, the host's answer is handed to the reader, the
 * reader's key request goes out on the same connection, and the second answer is stored, then
 * written once the link is down. Both answers arrive through one receive method, so kmsStep must
 * be set before each request leaves. Reader callbacks pass through the guarded wrappers, with
 * readerFailed() as the failure path.
 */
#include "trade/engine/KMSUpdateMasterKey.h"

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {
const char* const kMasterKeyTypeName = "主密钥更新";
}

std::shared_ptr<KMSUpdateMasterKey> KMSUpdateMasterKey::make() {
    return std::shared_ptr<KMSUpdateMasterKey>(new KMSUpdateMasterKey());
}

KMSUpdateMasterKey::KMSUpdateMasterKey() { tradeType = kTradeType; }

// Prepends the fixed header without a length field: 3 data bytes give a 10-byte frame, and empty
// data gives the bare 7-byte header.
platform::Bytes KMSUpdateMasterKey::frame(const platform::Bytes& data) {
    platform::Bytes bytes = {0, 0, 0, 0, 0, '0', '0'};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::optional<platform::Bytes> KMSUpdateMasterKey::answerData(const platform::Bytes& answer) {
    platform::ByteCursor cursor(answer);
    // Exactly 7 bytes still pass and give empty data; 6 bytes give none, which the receive step
    // turns into a failed trade.
    if (!cursor.skip(kFrameHeaderSize)) return std::nullopt;
    const auto rest = cursor.rest();
    return platform::Bytes(rest.begin(), rest.end());
}

// No position, open or device steps: the reader is already open for the sign-in.
void KMSUpdateMasterKey::start() { getTerminalAuth(); }

void KMSUpdateMasterKey::getTerminalAuth() {
    progressMessage("获取终端认证数据");
    reader->KLA_GetTerminalAuth(guardedAnswer<std::optional<platform::Bytes>>(
                                    [](AbstractTrade& t, const std::optional<platform::Bytes>& auth) {
                                        static_cast<KMSUpdateMasterKey&>(t).processGetTerminalAuth(auth);
                                    }),
                                readerFailed());
}

void KMSUpdateMasterKey::processGetTerminalAuth(const std::optional<platform::Bytes>& auth) {
    sendData = frame(auth.value_or(platform::Bytes{}));
    // Set before connecting, so that the first answer is routed to the reader as the host's proof
    // and not stored as key data.
    kmsStep = 0;
    progressMessage("校验终端认证数据");
    connect();
}

void KMSUpdateMasterKey::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    auto body = answerData(data);
    if (!body) {
        tradeFailed(kCodeShortAnswer);
        return;
    }
    if (kmsStep == 0) {
        dispatchServerAuth(*body);
    } else {
        // Stored before disconnecting, because processDisconnectSuccess reads it from this field.
        masterKeyData = std::move(*body);
        disconnect();
    }
}

void KMSUpdateMasterKey::dispatchServerAuth(const platform::Bytes& data) {
    progressMessage("校验服务器认证数据");
    reader->KLA_DispatchServerAuth(
        data, guardedAnswer<bool>([](AbstractTrade& t, const bool&) {
            static_cast<KMSUpdateMasterKey&>(t).requestKMSUpdate();
        }),
        readerFailed());
}

void KMSUpdateMasterKey::requestKMSUpdate() {
    progressMessage("请求主密钥更新");
    reader->KLA_GetUpdateKey(guardedAnswer<std::optional<platform::Bytes>>(
                                 [](AbstractTrade& t, const std::optional<platform::Bytes>& request) {
                                     static_cast<KMSUpdateMasterKey&>(t).processRequestKMSUpdate(request);
                                 }),
                             readerFailed());
}

void KMSUpdateMasterKey::processRequestKMSUpdate(const std::optional<platform::Bytes>& request) {
    sendData = frame(request.value_or(platform::Bytes{}));
    // Must change before the send is queued: with 0 still in place, the second answer would go to
    // dispatchServerAuth again instead of being kept as the key.
    kmsStep = 1;
    // Socket events come on the main thread; the reader answered on its own.
    platform::DispatchQueue::main()->async(guarded([](AbstractTrade& t) { t.send(); }));
}

// The connection is closed once the key is in hand; only then is it written to the reader.
void KMSUpdateMasterKey::processDisconnectSuccess() { updateMasterKey(masterKeyData.value_or(platform::Bytes{})); }

void KMSUpdateMasterKey::updateMasterKey(const platform::Bytes& data) {
    progressMessage("更新主密钥");
    reader->KLA_UpdateMasterKey(
        data, guardedAnswer<bool>([](AbstractTrade& t, const bool&) { static_cast<KMSUpdateMasterKey&>(t).tradeCompleted(); }),
        readerFailed());
}

void KMSUpdateMasterKey::processTradeComplete() {
    postSuccess(TradeResult{});
}

void KMSUpdateMasterKey::processTradeFailed(const std::string& code) {
    postFailure(TradeFields::failed(code, kMasterKeyTypeName, kTradeType, 0));
}

}  // namespace pos
