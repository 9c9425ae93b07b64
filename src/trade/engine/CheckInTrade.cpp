#include "trade/engine/CheckInTrade.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "core/ServerCode.h"
#include "core/StringUtil.h"
#include "core/TradeError.h"
#include "net/socket/SSLSocketConnection.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/EMVUpdate.h"
#include "trade/engine/KMSUpdateMasterKey.h"
#include "trade/engine/ReplyEnvelope.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/TradeFields.h"
#include "trade/engine/TradeNotesHold.h"

namespace pos {

namespace {

const char* const kCheckInTypeName = "签到";

struct WorkKey {
    const char* progress;
    const char* replyKey;
    int32_t type;
};
constexpr WorkKey kWorkKeys[] = {{"导入MACKey", "MacKey", 3}, {"导入MagKey", "MagKey", 1}, {"导入PinKey", "PinKey", 2}};

const platform::Json* field(const platform::Json& json, const char* key) {
    const auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

// A batch number as digits without leading zeros ("000001" and 1 are one batch); none when
// absent or neither a number nor a text.
std::optional<std::string> batchDigits(const platform::Json* value) {
    if (!value) return std::nullopt;
    std::string text;
    if (value->is_number_integer()) {
        text = std::to_string(value->get<int64_t>());
    } else if (value->is_string()) {
        text = value->get<std::string>();
    } else {
        return std::nullopt;
    }
    text.erase(0, std::min(text.find_first_not_of('0'), text.size()));
    return text;
}

// A download that stopped between clearing a store and storing its last record can leave a
// reader that reports the host's versions over a partial store (a key that brings the new
// version is stored before the one refused): the reader's versions alone cannot show it, so
// such a reader is noted on disk, before its stores are touched, until a download to it ends
// whole. None when the settings cannot be read now: what is owed is not known then.
std::optional<std::vector<std::string>> readersOwedADownload(const std::optional<platform::Json>& owed) {
    std::vector<std::string> serials;
    if (!owed || !owed->is_array()) return serials;
    for (const auto& serial : *owed)
        if (serial.is_string()) serials.push_back(serial.get<std::string>());
    return serials;
}

std::optional<bool> downloadOwed(const std::string& serial) {
    const auto lookup = platform::UserDefaults::standard().lookUp(CheckInTrade::kDownloadOwedKey);
    if (!lookup.readable) return std::nullopt;
    const auto serials = readersOwedADownload(lookup.value);
    return std::find(serials->begin(), serials->end(), serial) != serials->end();
}

// False, nothing changed, when the note cannot be kept on disk.
[[nodiscard]] bool noteDownloadOwed(const std::string& serial, bool owed) {
    return platform::UserDefaults::standard().update(
        CheckInTrade::kDownloadOwedKey,
        [&](const std::optional<platform::Json>& stored) -> std::optional<platform::Json> {
            auto serials = *readersOwedADownload(stored);
            std::erase(serials, serial);
            if (owed) serials.push_back(serial);
            if (serials.empty()) return std::nullopt;
            return platform::Json(serials);
        });
}

// The reader's status word, as the command layer hands it on: hex digits in angle brackets.
bool readerStatus(const std::string& code) { return code.size() > 2 && code.front() == '<' && code.back() == '>'; }

// Stores the value under the key (none removes it); false, nothing changed, when it cannot be
// kept on disk.
[[nodiscard]] bool keep(const char* key, const std::optional<platform::Json>& value) {
    return platform::UserDefaults::standard().update(key, [&](const std::optional<platform::Json>&) { return value; });
}

bool connectionAlreadyFailed(const std::string& code) {
    return code == AbstractTrade::kCodeConnect || code == AbstractTrade::kCodeSend ||
           code == AbstractTrade::kCodeReceive;
}

}  // namespace

std::shared_ptr<CheckInTrade> CheckInTrade::make() { return std::shared_ptr<CheckInTrade>(new CheckInTrade()); }

CheckInTrade::CheckInTrade() {
    tradeType = kTradeType;
    transtype = "01";
}

void CheckInTrade::start() {
    installedWhole_ = false;
    GlobleData::sharedInstance()->setSignedIn(false);
    AbstractTrade::start();
}

// ---- master key ----

void CheckInTrade::processOpenDevice() { queryKeyInfo(); }

void CheckInTrade::queryKeyInfo() {
    reader->KLA_QueryMasterKey(guardedAnswer<KLC_MasterKey>([](AbstractTrade& t, const KLC_MasterKey& info) {
                                   static_cast<CheckInTrade&>(t).processQueryKeyInfo(info);
                               }),
                               readerFailed());
}

void CheckInTrade::processQueryKeyInfo(const KLC_MasterKey& info) {
    if (info.hasMasterKey) {
        getDeviceInfo();
    } else {
        updateMasterKey();
    }
}

void CheckInTrade::cancel() {
    std::shared_ptr<KMSUpdateMasterKey> masterKeyUpdate;
    std::shared_ptr<EMVUpdate> emvUpdate;
    {
        std::lock_guard lock(childrenLock_);
        masterKeyUpdate = masterKeyUpdate_;
        emvUpdate = emvUpdate_;
    }
    // The sign-in ends first, so that the children's failures find it ended and report nothing.
    AbstractTrade::cancel();
    if (masterKeyUpdate) masterKeyUpdate->cancel();
    if (emvUpdate) emvUpdate->cancel();
}

void CheckInTrade::holdChildren(std::shared_ptr<KMSUpdateMasterKey> masterKeyUpdate,
                                std::shared_ptr<EMVUpdate> emvUpdate) {
    std::lock_guard lock(childrenLock_);
    masterKeyUpdate_ = std::move(masterKeyUpdate);
    emvUpdate_ = std::move(emvUpdate);
}

// The key-management service sits at the payment host's address, whatever `ip` says.
void CheckInTrade::updateMasterKey() {
    auto child = KMSUpdateMasterKey::make();
    const auto& settings = HostSettings::shared();
    child->ip = settings.address();
    child->port = settings.keyManagementPort();
    child->reader = reader;
    child->certificate = platform::Bundle::main().dataForResource("test_product_prefix_kms", "der");
    auto self = std::static_pointer_cast<CheckInTrade>(shared_from_this());
    child->onTradeProgress = [self](const std::string& message) { self->progressMessage(message); };
    child->onTradeStart = [] {};
    child->onTradeFailed = [self](const TradeResult&) {
        self->holdChildren(nullptr, nullptr);
        self->tradeFailed(kCodeMasterKeyUpdateFailed);
    };
    child->onTradeSuccess = [self](const TradeResult&) {
        self->holdChildren(nullptr, nullptr);
        if (self->hasEnded()) return;
        self->progressMessage("主密钥更新成功!");
        self->getDeviceInfo();
    };
    holdChildren(child, nullptr);
    child->start();
}

// ---- request ----

void CheckInTrade::processGetDeviceInfo(const KLC_DeviceInfo& info) {
    localEMVKeyVer = TradeFields::integer(info.publicKeyVer);
    localEMVParaVer = TradeFields::integer(info.AIDParamVersion);
    AbstractTrade::processGetDeviceInfo(info);
}

// The reader's date and time are not sent: the host's clock stamps the sign-in.
void CheckInTrade::processGetDateTime(const KLC_DateTime&) {
    for (const char* key :
         {"EMVDataLen", "EMVKeyLen", "EMVParaLen", "EMVScriptLen", "EMVTCLen", "imageLen", "invoice", "keyIndex"})
        sendJson[key] = 0;
    sendJson["location"] = location;
    for (const char* key : {"lognitude", "macAlog", "magAlog", "moduleId", "old_trace", "old_trans_type", "pinAlog",
                            "pin_block", "posp_trace", "reserved_len", "trace"})
        sendJson[key] = 0;
    sendJson["trans_type"] = kTradeType;
    // The end of the block this phone holds: the host hands the new block to the same phone, so
    // that a reversal of a trade booked under the old one is known to come from it.
    if (const auto& defaults = platform::UserDefaults::standard(); defaults.has(TradeFields::kTraceEndKey))
        sendJson["trace_end"] = defaults.integer(TradeFields::kTraceEndKey);
    TradeFields::putOriginAndTerminal(sendJson, tradeOrin, tradeOrinKey);
    auto body = RequestEnvelope::encode(sendJson);
    if (!body) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    sendData = std::move(*body);  // the sign-in goes without a MAC
    connect();
}

// ---- reply ----

// The reply's MAC cannot be checked before the work keys are in the reader: its last 8 bytes
// are dropped unread.
void CheckInTrade::processDataRecv(const platform::Bytes& data) {
    const auto reply = ReplyEnvelope::openUnchecked(data);
    if (!reply.ok()) {
        tradeFailed(reply.code);
        return;
    }
    if (!acceptAnswer(*reply.receiveJson)) return;
    // A trace the phone cannot carry would be cut to another number by every later trade.
    if (signedIn() && receiveJson.contains("trace") && !TradeFields::trace(receiveJson, "trace")) {
        log().log("sign-in trace %s out of range", platform::Logger::excerpt(receiveJson["trace"].dump()).c_str());
        tradeFailed(ReplyEnvelope::kCodeNotJson);
        return;
    }
    if (signedIn()) {
        loadWorkKey();
    } else {
        disconnect();
    }
}

bool CheckInTrade::signedIn() const { return TradeFields::text(receiveJson, "return_code") == kSignedIn; }

std::string CheckInTrade::readerSerial() const { return TradeFields::text(sendJson, "psam_no").value_or(""); }

void CheckInTrade::loadWorkKey() { loadKey(0); }

void CheckInTrade::loadKey(size_t which) {
    if (which == std::size(kWorkKeys)) {
        processLoadKeySuccess();
        return;
    }
    const WorkKey& workKey = kWorkKeys[which];
    progressMessage(workKey.progress);
    KLC_LoadKey key;
    key.type = workKey.type;
    key.index = 1;
    key.ID = 0;
    key.key = StringUtil::hexStr2NSData(TradeFields::text(receiveJson, workKey.replyKey).value_or(""));
    reader->KLA_ImportKey(key, guardedAnswer<bool>([which](AbstractTrade& t, const bool&) {
                              static_cast<CheckInTrade&>(t).loadKey(which + 1);
                          }),
                          installFailed());
}

// The identifiers are stored before any page is asked for: the pages then take the trace
// numbers after the sign-in's, and no later trade of the batch walks back over them. A trace
// that cannot be kept leaves the sign-in unfinished, and no page takes a trace after it.
void CheckInTrade::processLoadKeySuccess() {
    if (!storeIdentifiers()) {
        noteUnfinished(kCodeNotKept);
        OnCheckEMVUpdateSuccess();
        return;
    }
    checkEMVUpdate();
}

// Any difference, higher or lower, brings the reader to the host's versions, and so does a
// download to this reader that stopped half-way. Settings that cannot be read or written leave
// the sign-in unfinished: the owed download could be neither known nor kept.
void CheckInTrade::checkEMVUpdate() {
    const int32_t hostKeyVer = TradeFields::integer(receiveJson, "EMVKeyVer");
    const int32_t hostParaVer = TradeFields::integer(receiveJson, "EMVParaVer");
    const auto owed = downloadOwed(readerSerial());
    if (owed && hostKeyVer == localEMVKeyVer && hostParaVer == localEMVParaVer && !*owed) {
        installedWhole_ = true;
        OnCheckEMVUpdateSuccess();
        return;
    }
    if (!owed || !noteDownloadOwed(readerSerial(), true)) {
        log().log("the EMV download owed cannot be kept: no download");
        noteUnfinished(kCodeNotKept);
        OnCheckEMVUpdateSuccess();
        return;
    }
    progressMessage("EMV参数更新");
    auto child = EMVUpdate::make();
    child->connection = connection;
    child->reader = reader;
    child->serverPubKeyVersion = hostKeyVer;
    child->serverAIDVersion = hostParaVer;
    child->deviceSN = TradeFields::text(sendJson, "psam_no");
    child->tradeOrin = tradeOrin;
    child->tradeOrinKey = tradeOrinKey;
    auto self = std::static_pointer_cast<CheckInTrade>(shared_from_this());
    child->onTradeProgress = [self](const std::string& message) { self->progressMessage(message); };
    child->onTradeSuccess = [self](const TradeResult&) { self->emvUpdateEnded(std::nullopt); };
    child->onTradeFailed = [self](const TradeResult& result) { self->emvUpdateEnded(result.returnCode.value_or("")); };
    holdChildren(nullptr, child);
    connection->setDelegate(std::static_pointer_cast<ConnectionDelegate>(child));
    child->start();
}

// A failed download leaves the sign-in unfinished, and the reader is owed the download at the
// next one. A note that cannot be cleared only brings that download once more.
void CheckInTrade::emvUpdateEnded(const std::optional<std::string>& failure) {
    holdChildren(nullptr, nullptr);
    if (failure) {
        noteUnfinished(*failure);
    } else {
        if (!noteDownloadOwed(readerSerial(), false)) log().log("the whole EMV download could not be noted");
        installedWhole_ = true;
    }
    connection->setDelegate(std::static_pointer_cast<ConnectionDelegate>(shared_from_this()));
    if (failure && connectionAlreadyFailed(*failure)) {
        tradeCompleted();
    } else {
        OnCheckEMVUpdateSuccess();
    }
}

FailedBlock CheckInTrade::installFailed() {
    auto self = std::static_pointer_cast<CheckInTrade>(shared_from_this());
    return [self](const std::string& code, const std::string&) {
        if (!readerStatus(code)) {
            self->tradeFailed(code);
            return;
        }
        self->noteUnfinished(code);
        self->tradeFailed(kCodeReaderRefused);
    };
}

void CheckInTrade::noteUnfinished(const std::string& failure) {
    std::lock_guard lock(outcomeLock_);
    if (unfinished_) return;
    if (failure.empty()) {
        unfinished_ = kCodeConnectionUnknown;
    } else if (failure == kCodeNotKept) {
        unfinished_ = kCodeNotKeptAtSignIn;
    } else if (readerStatus(failure)) {
        unfinished_ = kCodeReaderRefused;
        readerRefusal_ = failure;
    } else {
        unfinished_ = failure;
    }
}

std::optional<std::string> CheckInTrade::unfinished() const {
    std::lock_guard lock(outcomeLock_);
    return unfinished_;
}

// A refusal says what the reader answered, in words, after what the operator is to do.
TradeResult CheckInTrade::failedResult(const std::string& code) const {
    auto result = TradeFields::failed(code, kCheckInTypeName, kTradeType, TradeFields::integer(sendJson, "trace"));
    std::lock_guard lock(outcomeLock_);
    if (code == kCodeReaderRefused && readerRefusal_)
        result.resultDescription = *result.resultDescription + "\n" + TradeError::getTradeErrorDesc(*readerRefusal_);
    return result;
}

// Connection events belong to the main thread; the reader answers on its own.
void CheckInTrade::OnCheckEMVUpdateSuccess() {
    platform::DispatchQueue::main()->async(guarded([](AbstractTrade& t) { t.disconnect(); }));
}

// ---- results ----

void CheckInTrade::processTradeComplete() {
    if (const auto code = unfinished()) {
        postFailure(failedResult(*code));
        return;
    }
    TradeResult result;
    result.transactionResult = 0;
    result.transactionTypeName = kCheckInTypeName;
    result.transactionType = kTradeType;
    result.returnCode = TradeFields::text(receiveJson, "return_code");
    result.resultDescription = ServerCode::sharedInstance()->getServerCodeDesc(result.returnCode.value_or(""));
    result.needVoid = false;
    result.traceNumber = TradeFields::integer(receiveJson, "trace");
    result.tradeDate = TradeFields::text(receiveJson, "host_date");
    result.tradeTime = TradeFields::text(receiveJson, "host_time");
    result.retriRefNumber = "";
    result.authNumber = "";
    result.batchNumber = TradeFields::text(receiveJson, "lBatchNo");
    result.merchantID = TradeFields::text(receiveJson, "merchant_id");
    result.terminalID = TradeFields::text(receiveJson, "terminal_id");
    result.merchantName = TradeFields::text(receiveJson, "merchant_name");
    if (readerInfo) result.posSN = readerInfo->productSN;
    if (signedIn() && installedWhole_) GlobleData::sharedInstance()->setSignedIn(true);
    postSuccess(result);
}

// Only an accepted sign-in whose work keys are in the reader replaces what later trades send;
// a declined one, or a value the reply lacks, leaves the stored one as it was. The identifiers
// of a sign-in whose trace cannot be kept are not stored either: they would go out with a trace
// of an earlier sign-in.
bool CheckInTrade::storeIdentifiers() const {
    if (!signedIn()) return true;
    if (!storeTrace()) return false;
    auto& defaults = platform::UserDefaults::standard();
    const std::pair<const char*, const char*> stored[] = {{"lBatchNo", "batchNO"},
                                                          {"merchant_id", "merchant_id"},
                                                          {"terminal_id", "terminal_id"},
                                                          {"merchant_name", "merchant_name"}};
    for (const auto& [replyKey, defaultsKey] : stored) {
        if (const auto* value = field(receiveJson, replyKey)) defaults.setValue(defaultsKey, *value);
    }
    return true;
}

// Trades held since the settings were found damaged go on only once the sign-in's trace is on
// disk: until then the stored trace may be one the host has booked.
bool CheckInTrade::storeTrace() const {
    const auto* value = field(receiveJson, "trace");
    if (!value) return true;
    if (!writeTrace(*value)) {
        log().log("the sign-in's trace cannot be kept: trades stay as they were");
        return false;
    }
    TradeNotesHold::release();
    return true;
}

// A host that hands out a block of traces ("trace_end" its last) hands this phone traces no
// other phone signed in to the reader holds: the block wins over whatever is stored, and no
// trace past its end is taken. Without a block, within one batch the stored trace only moves
// forward: a sign-in may hand out a trace below one this phone has already sent (a host that
// lost its last requests, or a request still on its way when the app stopped), and the next
// trade would send that trace again. A new batch takes the trace handed out, lower or not.
bool CheckInTrade::writeTrace(const platform::Json& value) const {
    const auto given = TradeFields::trace(receiveJson, "trace");
    const auto blockEnd = TradeFields::trace(receiveJson, "trace_end");
    if (given && blockEnd && *blockEnd >= *given) {
        return keep(TradeFields::kTraceKey, value) && keep("oldTraceNO", value) &&
               keep(TradeFields::kTraceEndKey, *blockEnd);
    }
    if (!keep(TradeFields::kTraceEndKey, std::nullopt)) return false;
    const auto& defaults = platform::UserDefaults::standard();
    const auto storedBatch = defaults.value("batchNO");
    const auto givenBatch = batchDigits(field(receiveJson, "lBatchNo"));
    const bool sameBatch = storedBatch && givenBatch && batchDigits(&*storedBatch) == givenBatch;
    const int64_t storedTrace = defaults.integer(TradeFields::kTraceKey);
    const bool storedAhead = given && defaults.has(TradeFields::kTraceKey) && storedTrace >= *given;
    if (sameBatch && storedAhead) return keep("oldTraceNO", storedTrace);
    return keep(TradeFields::kTraceKey, value) && keep("oldTraceNO", value);
}

void CheckInTrade::processTradeFailed(const std::string& code) { postFailure(failedResult(code)); }

}  // namespace pos
