/*
 * Downloads the EMV parameters page by page and then replaces the reader's records with them. Each
 * page is one request and one reply, both with a MAC, and its records wait in the aids and
 * publicKeys queues. Pages are asked for until the update versions have caught up with the server
 * versions, which are only read here and so must be set before start. The reader's stores are
 * cleared and filled after the last page, AIDs first and public keys second, so a failed download
 * leaves them untouched. Each reader answer triggers the next step.
 */
#include "trade/engine/EMVUpdate.h"

#include "core/ServerCode.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/TradeFields.h"
#include "trade/engine/VJUtil.h"

namespace pos {

namespace {

const char* const kEmvUpdateTypeName = "EMV参数更新";
// Reader store kinds cleared before the new records go in.
constexpr int32_t kClearAllAids = 2;
constexpr int32_t kClearAllPubKeys = 0;

// A missing key and a value that is not a string, such as null or a number, both give empty text,
// so callers need no type check.
std::string jsonText(const platform::Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::shared_ptr<EMVUpdate> EMVUpdate::make() { return std::shared_ptr<EMVUpdate>(new EMVUpdate()); }

EMVUpdate::EMVUpdate() {
    tradeType = kTradeType;
    transtype = "01";
}

// The reader is already open and the connection is the sign-in's: only pages are asked for.
void EMVUpdate::start() {
    tradeType = kTradeType;
    requestPage();
}

void EMVUpdate::requestPage() {
    if (!prepareData()) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    calcToServerMAC();
}

bool EMVUpdate::prepareData() {
    // Every page takes a trace number of its own. If none can be had, sendJson is left as it was,
    // so a failure on a later page is reported with the trace of the page before.
    const auto trace = takeTrace();
    if (!trace) return false;
    sendJson["invoice"] = *trace;
    sendJson["trace"] = *trace;
    // Sent as null when no batch is stored.
    sendJson["lBatchNo"] = TradeFields::batchNumber().value_or(platform::Json());
    TradeFields::put(sendJson, "psam_no", deviceSN);
    // These two versions move on with the records received, so each request tells the host how far
    // the download has come.
    sendJson["EMVKeyVer"] = updatePubKeyVersion;
    sendJson["EMVParaVer"] = updateAIDVersion;
    sendJson["trans_type"] = kTradeType;
    TradeFields::putOriginAndTerminal(sendJson, tradeOrin, tradeOrinKey);
    auto body = RequestEnvelope::encode(sendJson);
    if (!body) return false;
    sendData = std::move(*body);
    return true;
}

// sendData holds the encoded body until here and the sealed message afterwards. The next page must
// therefore go through prepareData again, or the sealed message would be sealed a second time.
void EMVUpdate::processCalcToServerMAC(const std::optional<platform::Bytes>& mac) {
    const auto message = mac ? RequestEnvelope::seal(sendData.value_or(platform::Bytes{}), *mac) : std::nullopt;
    if (!message) {
        tradeFailed(RequestEnvelope::kCodeUnusableMAC);
        return;
    }
    sendData = *message;
    // Socket events come on the main thread; the reader answered on its own.
    platform::DispatchQueue::main()->async(guarded([](AbstractTrade& t) { t.send(); }));
    progressMessage("下载EMV参数");
}

void EMVUpdate::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

void EMVUpdate::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    if (!acceptReply(mac)) return;
    // Remembered before takeRecords changes them, to tell a page that moved a version from one
    // that did not. With server versions 5 and 3, a page that takes the AIDs from 2 to 4 leads to
    // another request; if the next one leaves both versions as they are, the trade fails, since
    // asking again could go on without end.
    const int32_t aidBefore = updateAIDVersion;
    const int32_t keyBefore = updatePubKeyVersion;
    takeRecords();
    if (!versionsLag()) {
        clearAids();
    } else if (updateAIDVersion == aidBefore && updatePubKeyVersion == keyBefore) {
        tradeFailed(kCodeNoProgress);
    } else {
        requestPage();
    }
}

void EMVUpdate::takeRecords() {
    for (auto& aid : VJUtil::getAIDDicWapper(jsonText(receiveJson, "EMVPara"))) {
        // Read before the record is moved into the queue, which may empty it. The last record of
        // the page decides: versions 3, 4, 4 leave 4, and a page without AIDs leaves the version
        // alone.
        updateAIDVersion = TradeFields::integer(aid.aidVersion);
        aids.push_back(std::move(aid));
    }
    for (auto& key : VJUtil::getPublicKeyDicWapper(jsonText(receiveJson, "EMVKey"))) {
        updatePubKeyVersion = TradeFields::integer(key.publicVersion);
        publicKeys.push_back(std::move(key));
    }
}

// One store behind is enough to ask for another page, even when the other has caught up.
bool EMVUpdate::versionsLag() const {
    return updatePubKeyVersion < serverPubKeyVersion || updateAIDVersion < serverAIDVersion;
}

// With no AID received the reader's store is left as it is.
void EMVUpdate::clearAids() {
    progressMessage("更新AID");
    if (aids.empty()) {
        clearPubKeys();
        return;
    }
    reader->KLA_ClearAIDs(kClearAllAids, guardedAnswer<bool>([](AbstractTrade& t, const bool&) {
                              static_cast<EMVUpdate&>(t).addAAID();
                          }),
                          readerFailed());
}

// Sends one AID per call and is called again by the reader's answer, so commands do not overlap.
// Three AIDs make four calls: the first comes from the clear, and the fourth finds the queue empty
// and goes on to the public keys.
void EMVUpdate::addAAID() {
    if (aids.empty()) {
        clearPubKeys();
        return;
    }
    const KLC_AID aid = std::move(aids.front());
    aids.pop_front();
    reader->KLA_SetAID(aid, guardedAnswer<bool>([](AbstractTrade& t, const bool&) {
                           static_cast<EMVUpdate&>(t).addAAID();
                       }),
                       readerFailed());
}

void EMVUpdate::clearPubKeys() {
    progressMessage("更新公钥");
    // As with the AIDs, the store is cleared only when there are keys to put in. With none
    // received the trade completes here.
    if (publicKeys.empty()) {
        tradeCompleted();
        return;
    }
    reader->KLA_ClearPubKeys(kClearAllPubKeys, guardedAnswer<bool>([](AbstractTrade& t, const bool&) {
                                 static_cast<EMVUpdate&>(t).addAPublicKey();
                             }),
                             readerFailed());
}

// Only keys at the host's current version carry a version into the reader.
void EMVUpdate::addAPublicKey() {
    if (publicKeys.empty()) {
        tradeCompleted();
        return;
    }
    KLC_PublickKey key = std::move(publicKeys.front());
    publicKeys.pop_front();
    // With a server version of 7, a key of version 5 is stored without its version and a key of
    // version 7 keeps it. The comparison needs the version, so it comes before the reset.
    if (TradeFields::integer(key.publicVersion) < serverPubKeyVersion) key.publicVersion.reset();
    reader->KLA_SetPubKey(key, guardedAnswer<bool>([](AbstractTrade& t, const bool&) {
                              static_cast<EMVUpdate&>(t).addAPublicKey();
                          }),
                          readerFailed());
}

// The trace is that of the last request filled in, or 0 when the trade ends before the first one
// has a number.
TradeResult EMVUpdate::result() const {
    TradeResult result;
    result.transactionTypeName = kEmvUpdateTypeName;
    result.transactionType = kTradeType;
    const auto trace = sendJson.find("trace");
    result.traceNumber = trace != sendJson.end() && trace->is_number() ? trace->get<int32_t>() : 0;
    result.needVoid = false;
    return result;
}

void EMVUpdate::processTradeComplete() {
    TradeResult done = result();
    // This is the code of the last page's reply, as receiveJson is not kept per page. It is
    // assigned before the next line dereferences it, and is empty text when the reply has none.
    done.returnCode = jsonText(receiveJson, "return_code");
    done.resultDescription = ServerCode::sharedInstance()->getServerCodeDesc(*done.returnCode);
    postSuccess(done);
}

void EMVUpdate::processTradeFailed(const std::string& code) {
    postFailure(TradeFields::failed(code, kEmvUpdateTypeName, kTradeType, result().traceNumber));
}

}  // namespace pos
