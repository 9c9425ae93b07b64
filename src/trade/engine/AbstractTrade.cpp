/*
 * Carries a card trade through the steps its kinds share: position, reader, device data, chip or
 * contactless exchange, signature, receipt and ending. The steps are asynchronous: a method starts
 * a reader or screen call, and the matching process method takes the answer and starts the next
 * step. sendJson collects the request along the way and receiveJson holds the host's answer that
 * the closing steps judge. Every ending passes through tradeFailed or tradeCompleted, where ended_
 * lets only the first one through; guarded steps drop answers that arrive after that.
 */
#include "trade/engine/AbstractTrade.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/Algorithm.h"
#include "core/Base64.h"
#include "core/StringUtil.h"
#include "net/http/MemberSystemManager.h"
#include "net/socket/SSLSocketConnection.h"
#include "platform/foundation/AsciiCase.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/location/LocationManager.h"
#include "reader/command/ReaderManager.h"
#include "signature/JBIG/JBIGUtil.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/QPbocUploadLastTrade.h"
#include "trade/engine/QPbocUploadVerdict.h"
#include "trade/engine/TCUploadTrade.h"
#include "trade/engine/TradeFields.h"
#include "trade/engine/VJUtil.h"

namespace pos {

namespace {

constexpr int32_t kBluetoothChannel = 1;
constexpr int32_t kReaderCode = 1;

// Six decimals, whatever the value: 31.5 becomes "31.500000".
std::string coordinateText(double value) {
    char text[64];
    snprintf(text, sizeof text, "%f", value);
    return text;
}

// When the number cannot be masked, fixed words take its place, so the unmasked number does not
// reach the log.
std::string maskedPan(const std::string& pan) { return Algorithm::maskPan(pan).value_or("(card number)"); }

}  // namespace

AbstractTrade::AbstractTrade() : locationManager(platform::LocationManager::create()) {}

AbstractTrade::~AbstractTrade() {
    if (locationTimeout_) locationTimeout_->invalidate();
}

platform::Logger& AbstractTrade::log() {
    static platform::Logger logger("Trade", false);
    return logger;
}

// ---- ending ----

void AbstractTrade::tradeFailed(const std::string& code) {
    // The atomic exchange makes the first ending win even when a cancel and a reader answer arrive
    // on different threads; a cancel after completion does nothing.
    if (ended_.exchange(true)) return;
    dropPrintStepWithinChain();
    // Once the request has gone out the host may have booked the trade, so a failure from then on
    // marks it for reversal. This comes before the report, which can then see the flag.
    if (requestSent_) needReversal = true;
    log().log("trade %d failed: %s", tradeType, platform::Logger::excerpt(code).c_str());
    // The chip transaction is ended here only if emvStop has not done so already; before
    // openDevice has run there is no reader to ask.
    if (cardType == kCardTypeChip && !emvEnded_ && reader) {
        endChipThenReport(code);
        return;
    }
    reportFailure(code);
}

void AbstractTrade::tradeCompleted() {
    if (ended_.exchange(true)) return;
    dropPrintStepWithinChain();
    log().log("trade %d complete", tradeType);
    processTradeComplete();
}

void AbstractTrade::reportFailure(const std::string& code) { processTradeFailed(code); }

void AbstractTrade::postSuccess(const TradeResult& result) { postResult(&AbstractTrade::onTradeSuccess, result); }

void AbstractTrade::postFailure(const TradeResult& result) { postResult(&AbstractTrade::onTradeFailed, result); }

// The callback is passed as a member pointer and looked up when the block runs on the main queue,
// so the one set at that moment is called, and an unset one is skipped. A kept reversal is settled
// first, before anybody hears of the result.
void AbstractTrade::postResult(ResultBlock AbstractTrade::*callback, const TradeResult& result) {
    if (keptReversal_) PendingReversal::settle(*keptReversal_, result);
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, callback, result] {
        // A copy runs: a callback that sets the trade's callbacks again must not end its own call.
        if (const auto block = (*self).*callback) block(result);
    });
}

// A chip trade that fails leaves neither the reader's chip transaction nor its host
// connection open: both are closed before the failure is reported, whatever the reader says.
void AbstractTrade::endChipThenReport(const std::string& code) {
    emvEnded_ = true;
    if (connection) disconnect();
    auto self = shared_from_this();
    // Both answers lead to reportFailure. They cannot be wrapped in guarded: ended_ is already set
    // by now, so the report would be dropped and the trade would end in silence.
    reader->KLA_EMVEnd([self, code](bool) { self->reportFailure(code); },
                       [self, code](const std::string&, const std::string&) { self->reportFailure(code); });
}

void AbstractTrade::endEMVThenFail(const std::string& code) { tradeFailed(code); }

// Passes on the reader's code and drops its message. No check for an ended trade is needed, since
// tradeFailed makes one itself.
FailedBlock AbstractTrade::readerFailed() {
    auto self = shared_from_this();
    return [self](const std::string& code, const std::string&) { self->tradeFailed(code); };
}

// The check is made when the step runs, not when it is wrapped, so a trade cancelled in between is
// left alone. The strong reference keeps the trade alive while a call is outstanding.
std::function<void()> AbstractTrade::guarded(std::function<void(AbstractTrade&)> step) {
    auto self = shared_from_this();
    return [self, step = std::move(step)] {
        if (!self->hasEnded()) step(*self);
    };
}

void AbstractTrade::progressMessage(const std::string& text) {
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, text] {
        if (self->onTradeProgress) self->onTradeProgress(text);
    });
}

// Empty both when no amount is set and when the amount does not convert.
std::string AbstractTrade::amountInCents() const {
    if (!amount) return "";
    return Algorithm::yuan2Cent(*amount).value_or("");
}

std::optional<platform::Bytes> AbstractTrade::cardField() const {
    if (!pan) return std::nullopt;
    return StringUtil::hexStr2NSData(VJUtil::encodeCard(*pan));
}

// ---- start, cancel and the position ----

void AbstractTrade::start() {
    // A reversal still owed from an earlier trade goes to the host first; this trade then
    // starts again by itself.
    if (PendingReversal::sendIfAny(shared_from_this())) return;
    progressMessage("设备验证中...");
    // Without location services the trade fails here, before the reader is touched. A position
    // that merely cannot be found does not stop it.
    if (!platform::LocationManager::locationServicesEnabled()) {
        tradeFailed(kCodeLocationOff);
        return;
    }
    // This number ties the time-out to this search. If the position arrives before the timer is
    // armed, stopLocating has raised the counter, say from 1 to 2, and the arming block still
    // holding 1 returns at once.
    const uint64_t attempt = ++locationAttempt_;
    locationManager->setDelegate(std::static_pointer_cast<platform::LocationManagerDelegate>(shared_from_this()));
    locationManager->setDesiredAccuracy(platform::kLocationAccuracyKilometer);
    locationManager->requestWhenInUseAuthorization();
    locationManager->startUpdatingLocation();
    armLocationTimeout(attempt);
}

void AbstractTrade::cancel() { endEMVThenFail(kCodeCancelled); }

// The timer holds the trade weakly: a trade let go ends its search with it, and the main loop
// keeps no trade alive for the length of the time-out.
void AbstractTrade::armLocationTimeout(uint64_t attempt) {
    std::weak_ptr<AbstractTrade> weak = shared_from_this();
    // The timer is created on the main queue because it runs on the main run loop. The attempt is
    // compared twice: here, in case the search ended while this block waited, and again when the
    // timer fires.
    platform::DispatchQueue::main()->async([weak, attempt] {
        auto self = weak.lock();
        if (!self || self->locationAttempt_ != attempt) return;
        if (self->locationTimeout_) self->locationTimeout_->invalidate();
        self->locationTimeout_ = platform::Timer::scheduled(
            platform::seconds(kLocationTimeoutSeconds), false,
            [weak, attempt](platform::Timer&) {
                auto trade = weak.lock();
                if (trade && trade->locationAttempt_ == attempt) trade->locationTimedOut();
            },
            platform::RunLoop::main());
    });
}

void AbstractTrade::stopLocating() {
    ++locationAttempt_;  // the time-out no longer applies
    if (locationTimeout_) {
        locationTimeout_->invalidate();
        locationTimeout_.reset();
    }
    locationManager->stopUpdatingLocation();
}

void AbstractTrade::locationManagerDidUpdateLocations(const std::shared_ptr<platform::LocationManager>&,
                                                      const std::vector<platform::Location>& locations) {
    // Updates may keep coming after the first one; hasLocation stops a second one from uploading
    // again and opening the reader twice.
    if (hasLocation || hasEnded() || locations.empty()) return;
    const platform::Location& last = locations.back();
    locationFound(coordinateText(last.latitude), coordinateText(last.longitude));
}

void AbstractTrade::locationManagerDidFailWithError(const std::shared_ptr<platform::LocationManager>&,
                                                    const platform::Error& error) {
    if (hasLocation || hasEnded()) return;
    // The denied branch ends the trade without passing through locationFound, so the search has to
    // be stopped here.
    stopLocating();
    if (error.code == platform::kLocationErrorDenied) {
        tradeFailed(kCodeLocationOff);
        return;
    }
    // Any error other than a denial goes on with empty coordinates.
    locationFound("", "");
}

// A phone that never answers goes on as one that could not find a position.
void AbstractTrade::locationTimedOut() {
    if (hasLocation || hasEnded()) return;
    log().log("no position within %.0f s", kLocationTimeoutSeconds);
    locationFound("", "");
}

void AbstractTrade::locationFound(const std::string& latitude, const std::string& longitude) {
    // Stopping comes first, so that the pending time-out is void before the trade moves on.
    stopLocating();
    hasLocation = true;
    uploadLocation(latitude, longitude, guarded([](AbstractTrade& trade) { trade.openDevice(); }));
}

// The answer is ignored: done runs whatever the server returned, so a position that could not be
// uploaded does not hold up the trade.
void AbstractTrade::uploadLocation(const std::string& latitude, const std::string& longitude,
                                   std::function<void()> done) {
    MemberSystemManager::sharedInstance()->uploadLocation(
        latitude, longitude, transtype,
        [done = std::move(done)](const std::string&, const std::optional<platform::Json>&) { done(); });
}

// ---- the reader ----

// A trade that has ended (cancelled while its position was sought, or while this step waited
// for its queue) leaves the reader as it is.
void AbstractTrade::openDevice() {
    if (hasEnded()) return;
    // From here on tradeFailed has a reader with which to end a chip transaction.
    reader = ReaderManager::sharedInstance();
    // A reader that is still connected is used as it is, without opening it again.
    if (reader->KLA_IsConnected()) {
        processOpenDevice();
        return;
    }
    auto self = shared_from_this();
    // Opening is handed to a background queue, which keeps the caller free. Whatever code the
    // reader gives for a failed opening, the trade reports kCodeReaderNotOpened.
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)->async([self] {
        if (self->hasEnded()) return;
        self->progressMessage("连接设备");
        const std::string identifier = self->deviceInfo ? self->deviceInfo->getIdentifier() : "";
        self->reader->KLA_OpenDevice(identifier, kBluetoothChannel, 0,
                                     self->guarded([](AbstractTrade& trade) { trade.processOpenDevice(); }),
                                     [self](int32_t, const std::string&) { self->tradeFailed(kCodeReaderNotOpened); });
    });
}

void AbstractTrade::processOpenDevice() { getDeviceInfo(); }

// Starts a fixed chain: device data, then the reader's clock, then waittingCard. A reader error at
// either of the first two steps ends the trade through readerFailed.
void AbstractTrade::getDeviceInfo() {
    progressMessage("获取设备信息");
    reader->KLA_GetDeviceInfo(guardedAnswer<KLC_DeviceInfo>(
                                  [](AbstractTrade& t, const KLC_DeviceInfo& info) { t.processGetDeviceInfo(info); }),
                              readerFailed());
}

void AbstractTrade::processGetDeviceInfo(const KLC_DeviceInfo& info) {
    if (info.hardwareSN) sendJson["psam_no"] = *info.hardwareSN;
    // Kept for requestSignature, which looks there to see whether the reader can take a signature.
    readerInfo = info;
    getDateTime();
}

void AbstractTrade::getDateTime() {
    progressMessage("获取设备时间");
    reader->KLA_GetDateTime(
        guardedAnswer<KLC_DateTime>([](AbstractTrade& t, const KLC_DateTime& when) { t.processGetDateTime(when); }),
        readerFailed());
}

// emvTradeInfo reads both fields back from sendJson, so this must have run before a chip or
// contactless transaction starts. A part the reader leaves out is not written and later reads as
// empty.
void AbstractTrade::processGetDateTime(const KLC_DateTime& dateTime) {
    if (dateTime.date) sendJson["pos_date"] = *dateTime.date;
    if (dateTime.time) sendJson["pos_time"] = *dateTime.time;
    waittingCard();
}

// ---- the chip road ----

const std::vector<std::string>& AbstractTrade::onlineDOL() {
    // 57 must stay last, because responseDOL drops the final entry by position. 5F34 and 57 must
    // both be in the list, because fillChipRequest refuses an answer that lacks either.
    static const std::vector<std::string> tags{"9F26", "9F27", "9F10", "9F37", "9F36", "95",   "9A",   "9C",
                                               "9F02", "5F2A", "82",   "9F1A", "9F03", "9F33", "9F34", "9F35",
                                               "9F1E", "84",   "9F09", "9F41", "5F34", "57"};
    return tags;
}

const std::vector<std::string>& AbstractTrade::responseDOL() {
    static const std::vector<std::string> tags(onlineDOL().begin(), onlineDOL().end() - 1);  // without 57
    return tags;
}

uint8_t AbstractTrade::emvTransactionType(int32_t type) {
    switch (type) {
        case 902:
        case 903: return 0x20;  // void, refund
        case 905: return 0x31;  // balance
        default: return 0x00;   // consume and every other trade
    }
}

// Describes the trade to the reader for the chip and the contactless start alike; the amount, the
// type and the clock values must be set by then.
KLC_EMVTradeInfo AbstractTrade::emvTradeInfo() const {
    KLC_EMVTradeInfo info;
    info.code = 6;
    info.flag = 0;
    info.type = emvTransactionType(tradeType);
    info.amount = amountInCents();
    info.otherAmount = "0";
    const std::string date = sendJson.value("pos_date", std::string());
    // Drops the first two characters: an eight-digit date goes to the reader as its last six
    // digits. A date of two characters or fewer becomes empty.
    info.date = date.size() > 2 ? date.substr(2) : std::string();
    info.time = sendJson.value("pos_time", std::string());
    return info;
}

// Sets the two tag lists one after the other, list 1 for the online request and list 2 for the
// response, and starts the transaction only when the reader has accepted both.
void AbstractTrade::configOnlineDOL() {
    progressMessage("IC卡处理中...");
    reader->KLA_SetDOL(1, onlineDOL(),
                       guardedAnswer<bool>([](AbstractTrade& t, const bool&) { t.processConfigOnlineDOL(); }),
                       readerFailed());
}

void AbstractTrade::processConfigOnlineDOL() { configResponseDOL(); }

void AbstractTrade::configResponseDOL() {
    reader->KLA_SetDOL(2, responseDOL(),
                       guardedAnswer<bool>([](AbstractTrade& t, const bool&) { t.processConfigResponseDOL(); }),
                       readerFailed());
}

void AbstractTrade::processConfigResponseDOL() { startEMVTrade(); }

void AbstractTrade::startEMVTrade() {
    reader->KLA_EMVStart(emvTradeInfo(),
                         guardedAnswer<KLC_EMVStartResult>([](AbstractTrade& t, const KLC_EMVStartResult& result) {
                             t.processStartEMVTrade(result);
                         }),
                         readerFailed());
}

// A start counts only without a list of applications to choose from. kEMVOk with a non-empty
// AIDArray falls through to the last branch and fails with kCodeEMVSelectionNeeded, as no choice
// is offered here; an unexpected result without a list gives kCodeEMVStartUnknown.
void AbstractTrade::processStartEMVTrade(const KLC_EMVStartResult& result) {
    const bool offersList = result.AIDArray && !result.AIDArray->empty();
    const bool started = result.result == kEMVApproved || result.result == kEMVOk;
    if (started && !offersList) {
        emvProcess();
    } else if (result.result == kEMVNoFallback) {
        tradeFailed(kCodeNoFallback);
    } else if (result.result == kEMVFailed) {
        tradeFailed(kCodeEMVStartFailed);
    } else {
        tradeFailed(offersList ? kCodeEMVSelectionNeeded : kCodeEMVStartUnknown);
    }
}

void AbstractTrade::emvProcess() {
    reader->KLA_EMVProgress(guardedAnswer<KLC_EMVProgress>([](AbstractTrade& t, const KLC_EMVProgress& progress) {
                                t.processEMVProcess(progress);
                            }),
                            readerFailed());
}

void AbstractTrade::processEMVProcess(const KLC_EMVProgress& progress) {
    if (progress.result != kEMVApproved && progress.result != kEMVOk) {
        tradeFailed(kCodeEMVProcessFailed);
        return;
    }
    // The card number is needed for the request and for cardField, so a successful answer without
    // one still fails the trade.
    if (!progress.pan || progress.pan->empty()) {
        tradeFailed(kCodeReaderAnswerUnusable);
        return;
    }
    log().log("chip card %s", maskedPan(*progress.pan).c_str());
    // Stored twice: the member serves cardField and the certificate upload, the JSON entry goes
    // into the request.
    pan = *progress.pan;
    sendJson["pan"] = *progress.pan;
    inputPIN();
}

void AbstractTrade::emvContinueTrade() {
    ReaderManager::sharedInstance()->KLA_EMVContinue(
        1, std::nullopt, guardedAnswer<KLC_EMVResult>([](AbstractTrade& t, const KLC_EMVResult& result) {
            t.processEMVContinueTrade(result);
        }),
        readerFailed());
}

void AbstractTrade::processEMVContinueTrade(const KLC_EMVResult& result) {
    // Going online and approved both lead to the host request. kEMVOk, a success in the two
    // earlier steps, fails here with kCodeEMVOffline.
    switch (result.result) {
        case kEMVGoOnline:
        case kEMVApproved: {
            if (const auto code = fillChipRequest(result.dol, sendJson)) {
                tradeFailed(*code);
                return;
            }
            requestSignature();
            return;
        }
        case 1: tradeFailed(kCodeEMVContinueDeclined); return;
        case kEMVOk: tradeFailed(kCodeEMVOffline); return;
        case kEMVNoFallback: tradeFailed(kCodeNoFallback); return;
        default: tradeFailed(kCodeEMVContinueFailed);
    }
}

// Returns a failure code, or null on success. The request is written only after every check has
// passed, so a refused answer leaves it unchanged.
std::optional<std::string> AbstractTrade::fillChipRequest(const std::optional<platform::Bytes>& dol,
                                                          platform::Json& request) {
    // The first byte of the reader's data is no part of the TLV list.
    const platform::Bytes list =
        dol && !dol->empty() ? platform::Bytes(dol->begin() + 1, dol->end()) : platform::Bytes{};
    TLVDictionary elements;
    if (!StringUtil::parseTLV(list, elements)) return kCodeBadTLV;
    const auto sequence = elements.find(platform::Bytes{0x5F, 0x34});
    if (sequence == elements.end()) return kCodeNoCardSequence;
    const auto track2 = elements.find(platform::Bytes{0x57});
    if (track2 == elements.end()) return kCodeNoTrack2;
    const auto data = VJUtil::dic2Data(elements);
    if (!data) return kCodeBadTLV;

    std::string cardNo = StringUtil::nsdata2HexStr(sequence->second);
    // One byte gives two hex digits and is padded to three: 0x01 becomes "001".
    if (cardNo.size() == 2) cardNo = "0" + cardNo;
    std::string track = StringUtil::nsdata2HexStr(track2->second);
    // Turns the hex form of track 2 into its text form, the separator becoming '=' and the filler
    // going away: "1234d5678f" becomes "1234=5678". Only lower-case letters are matched, so the
    // hex text must be lower case.
    std::replace(track.begin(), track.end(), 'd', '=');
    std::erase(track, 'f');
    request["EMVCardNo"] = cardNo;
    request["track2"] = track;
    request["EMVData"] = StringUtil::nsdata2HexStr(*data);
    // Counts bytes, not characters: 100 bytes are 200 hex digits in EMVData but give a length of
    // 100.
    request["EMVDataLen"] = data->size();
    return std::nullopt;
}

// Takes the host's answer back to the chip. Other card types have nothing to complete and just
// disconnect. Without issuer data the flag decides whether the chip is completed with the response
// code alone or the connection is closed straight away.
void AbstractTrade::handOverIssuerData(bool completeWithoutIssuerData) {
    if (cardType != kCardTypeChip) {
        disconnect();
        return;
    }
    KLC_EMVTradeComplete complete;
    // Only the code "00" counts as approval; an answer that is no object, or has no code, is
    // passed to the chip as declined.
    const bool approved = receiveJson.is_object() && receiveJson.value("return_code", std::string()) == "00";
    complete.responseCode = approved ? kChipResponseApproved : kChipResponseDeclined;
    const std::string issuerHex =
        receiveJson.is_object() && receiveJson.contains("EMVData") && receiveJson["EMVData"].is_string()
            ? receiveJson["EMVData"].get<std::string>()
            : std::string();
    if (issuerHex.empty()) {
        if (completeWithoutIssuerData) {
            emvComplete(complete);
        } else {
            disconnect();
        }
        return;
    }
    TLVDictionary elements;
    const auto issuerData = StringUtil::hexStr2NSData(issuerHex);
    // Issuer data that is present but unreadable fails the trade, unlike absent data. If the
    // request was sent, tradeFailed then also marks it for reversal.
    if (!issuerData || !StringUtil::parseTLV(*issuerData, elements)) {
        tradeFailed(kCodeBadTLV);
        return;
    }
    // A tag the host did not send stays null in the completion.
    const auto hexOf = [&](platform::Bytes tag) -> std::optional<std::string> {
        const auto found = elements.find(tag);
        if (found == elements.end()) return std::nullopt;
        return StringUtil::nsdata2HexStr(found->second);
    };
    complete.cardIden = hexOf({0x91});
    complete.script71 = hexOf({0x71});
    complete.script72 = hexOf({0x72});
    emvComplete(complete);
}

void AbstractTrade::emvComplete(const KLC_EMVTradeComplete& complete) {
    auto self = shared_from_this();
    reader->KLA_EMVComplete(1, complete,
                            guardedAnswer<KLC_EMVResult>(
                                [](AbstractTrade& t, const KLC_EMVResult& result) { t.processEMVComplete(result); }),
                            // A completion the reader fails counts as a chip decline without data.
                            [self](const std::string& code, const std::string&) {
                                // This handler is not wrapped by guardedAnswer, so it has to check
                                // for an ended trade itself.
                                if (self->hasEnded()) return;
                                log().log("chip completion failed: %s", platform::Logger::excerpt(code).c_str());
                                KLC_EMVResult declined;
                                declined.result = kEMVFailed;
                                self->processEMVComplete(declined);
                            });
}

// Keeps the chip's verdict for processEMVStop. The leading byte is cut off as in fillChipRequest,
// so data of a single byte still goes to uploadTC, as an empty list.
void AbstractTrade::processEMVComplete(const KLC_EMVResult& result) {
    emvResult = result;
    if (result.dol && !result.dol->empty()) {
        uploadTC(platform::Bytes(result.dol->begin() + 1, result.dol->end()));
    } else {
        disconnect();
    }
}

// The certificate goes to the host on the open connection, which the upload borrows as its
// delegate until it reports; its trace was left for it when the trade took its own (takeTrace),
// so a trade on its block's last traces still has one. The upload names its trade by trace
// alone: for a trade refused as a duplicate trace it would land on the trade another request
// booked under that trace, whose certificate it is not, so none goes up, whatever kind of trade
// it was.
void AbstractTrade::uploadTC(const platform::Bytes& tc) {
    if (TradeFields::text(receiveJson, "return_code") == kHostDuplicateTrace) {
        log().log("no certificate upload for a trade refused as a duplicate trace");
        disconnect();
        return;
    }
    auto child = TCUploadTrade::make();
    child->connection = connection;
    if (connection) connection->setDelegate(std::static_pointer_cast<ConnectionDelegate>(child));
    child->tc = tc;
    child->source = receiveJson;
    child->pan = pan;
    child->reader = reader;
    child->onTradeStart = [] { log().log("TC upload started"); };
    child->onTradeProgress = [](const std::string& text) { log().log("TC upload: %s", platform::Logger::excerpt(text).c_str()); };
    auto self = shared_from_this();
    child->onTradeSuccess = [self](const TradeResult& result) {
        // The upload's callbacks hold this trade and childTrade_ holds the upload. Letting go of
        // the upload here breaks that ring; without it neither would be freed.
        self->childTrade_.reset();
        self->processTCUploadSuccess(result);
    };
    child->onTradeFailed = [self](const TradeResult& result) {
        self->childTrade_.reset();
        self->processTCUploadFailed(result);
    };
    childTrade_ = child;
    child->start();
}

void AbstractTrade::processTCUploadSuccess(const TradeResult&) {
    if (hasEnded()) return;
    // The connection is taken back before it is closed, so that its events reach this trade and
    // not the finished upload.
    if (connection) connection->setDelegate(std::static_pointer_cast<ConnectionDelegate>(shared_from_this()));
    disconnect();
}

// The upload's outcome never changes the trade's; a connection the upload lost is not closed.
void AbstractTrade::processTCUploadFailed(const TradeResult& child) {
    if (hasEnded()) return;
    if (connection) connection->setDelegate(std::static_pointer_cast<ConnectionDelegate>(shared_from_this()));
    const std::string code = child.returnCode.value_or("");
    if (code == kCodeConnect || code == kCodeSend || code == kCodeReceive) {
        emvStop();
    } else {
        disconnect();
    }
}

void AbstractTrade::emvStop() {
    // Set before the call: processEMVStop may still fail the trade, and tradeFailed must then
    // report directly instead of ending the chip a second time.
    emvEnded_ = true;
    reader->KLA_EMVEnd(guardedAnswer<bool>([](AbstractTrade& t, const bool&) { t.processEMVStop(); }),
                       [self = shared_from_this()](const std::string&, const std::string&) {
                           if (!self->hasEnded()) self->processEMVStop();
                       });
}

void AbstractTrade::processEMVStop() {
    const bool hostApproved = receiveJson.is_object() && receiveJson.value("return_code", std::string()) == "00";
    const int32_t chipResult = emvResult ? emvResult->result : 0;
    // The host's approval does not stand if the chip refused afterwards: "00" with chip result 1
    // fails with kCodeChipDeclined. If the host itself declined, the trade still counts as
    // completed, and return_code tells of the refusal. Without a chip result, 0 is assumed.
    if (hostApproved && chipResult != 0) {
        tradeFailed(kCodeChipDeclined);
        return;
    }
    tradeCompleted();
}

// ---- the contactless road ----

void AbstractTrade::startQpboc() {
    reader->KLA_QPBOCStart(emvTradeInfo(),
                           guardedAnswer<KLC_QPOBCResult>(
                               [](AbstractTrade& t, const KLC_QPOBCResult& result) { t.processQPbocResult(result); }),
                           readerFailed());
}

void AbstractTrade::processQPbocResult(const KLC_QPOBCResult& result) {
    // Only an offline approval goes on. A card that asks to go online ends the trade with
    // kCodeQpbocOnline.
    switch (result.result) {
        case kQpbocApprovedOffline: startUploadLastQPBOCRecord(); return;
        case 1: tradeFailed(kCodeQpbocDeclined); return;
        case 2: tradeFailed(kCodeQpbocOnline); return;
        case 0xFD: tradeFailed(kCodeQpbocRecordsFull); return;
        case kEMVFailed: tradeFailed(kCodeQpbocFailed); return;
        default: tradeFailed(kCodeQpbocInvalid);  // 0xA0, 0xFE and every result the reader should not give
    }
}

// The reader approved the sale offline; its newest stored record goes to the host instead of
// the sale, and the sale is reported as approved unless the host refused the record for good.
void AbstractTrade::startUploadLastQPBOCRecord() {
    auto& defaults = platform::UserDefaults::standard();
    // Read before the upload starts, to stand in for merchant fields its result may lack.
    storedMerchant_ = {defaults.string("merchant_id"), defaults.string("terminal_id"),
                       defaults.string("merchant_name")};
    auto child = QPbocUploadLastTrade::make();
    if (sendJson.contains("psam_no") && sendJson["psam_no"].is_string())
        child->hardSN = sendJson["psam_no"].get<std::string>();
    child->businessCode = "0000000001";
    child->reader = reader;
    child->deviceInfo = deviceInfo;
    child->ip = ip;
    child->port = port;
    child->certificate = certificate;
    child->networkDelegate = networkDelegate;
    auto self = shared_from_this();
    child->onTradeStart = [self] { self->progressMessage("上送非接流水数据"); };
    child->onTradeProgress = [self](const std::string& text) { self->progressMessage(text); };
    // Success and failure end in the same method; the flag only tells whether the host's own
    // fields may be copied.
    child->onTradeSuccess = [self](const TradeResult& result) {
        self->childTrade_.reset();
        self->processQPbocUploadResult(result, true);
    };
    child->onTradeFailed = [self](const TradeResult& result) {
        self->childTrade_.reset();
        self->processQPbocUploadResult(result, false);
    };
    childTrade_ = child;
    child->start();
}

// Builds receiveJson as though the host had answered the sale itself, so the ending can treat it
// like an online one. The trade completes even when the upload failed: the verdict lies in
// return_code, which saleCode works out.
void AbstractTrade::processQPbocUploadResult(const TradeResult& child, bool uploaded) {
    if (hasEnded()) return;
    sendJson["trace"] = child.traceNumber;
    // An absent value leaves its key out, so that readers of the JSON see no entry instead of an
    // empty one.
    const auto put = [](platform::Json& json, const char* key, const std::optional<std::string>& value) {
        if (value) json[key] = *value;
    };
    put(sendJson, "pan", child.pan);
    put(sendJson, "lBatchNo", child.batchNumber);
    receiveJson = platform::Json::object();
    receiveJson["return_code"] = QPbocUploadVerdict::saleCode(child);
    receiveJson["trans_name"] = "消费";
    // The upload's own merchant data wins over the stored values.
    put(receiveJson, "merchant_id", child.merchantID ? child.merchantID : storedMerchant_.merchantID);
    put(receiveJson, "terminal_id", child.terminalID ? child.terminalID : storedMerchant_.terminalID);
    put(receiveJson, "merchant_name", child.merchantName ? child.merchantName : storedMerchant_.merchantName);
    put(receiveJson, "amount", child.amount);
    put(receiveJson, "pan", child.pan);
    if (uploaded) {
        put(receiveJson, "RetriRefNum", child.retriRefNumber);
        put(receiveJson, "auth_no", child.authNumber);
        put(receiveJson, "expire_date", child.cardExpireDate);
        put(receiveJson, "bank_id", child.bankID);
        put(receiveJson, "bank_name", child.bankName);
        put(receiveJson, "lBatchNo", child.batchNumber);
    }
    tradeCompleted();
}

// ---- prompts ----

void AbstractTrade::requestSignature() {
    // Missing device data or a missing terminal configuration counts as a reader that takes no
    // signature, and the phone is used.
    const bool readerSigns = readerInfo && readerInfo->terminalConig && readerInfo->terminalConig->isSuportSignature;
    if (readerSigns) {
        requestReaderSignature();
    } else {
        requestPhoneSignature();
    }
}

void AbstractTrade::requestReaderSignature() {
    progressMessage("请在终端上签名");
    auto self = shared_from_this();
    reader->KLA_startUserSign(static_cast<uint8_t>(kReaderSignSeconds), "",
                              guardedAnswer<std::string>([](AbstractTrade& t, const std::string& hexText) {
                                  // A signature that does not decode is sent and printed blank, like an empty one.
                                  const auto jbig = StringUtil::hexStr2NSData(hexText);
                                  auto image = jbig ? JBIGUtil::JBIGDecompressColorReverse(*jbig) : nullptr;
                                  t.processSignatureResult(image ? image : blankSignature());
                              }),
                              [self](const std::string& code, const std::string&) {
                                  if (!self->hasEnded()) self->readerSignatureFailed(code);
                              });
}

// Cancelling the signature on the reader does not cancel the trade: it goes on with a blank one.
// The code is upper-cased before the comparison, so its case does not matter, but both constants
// must be upper case.
void AbstractTrade::readerSignatureFailed(const std::string& code) {
    const std::string upper = platform::asciiUppercased(code);
    if (upper == kReaderSignCancelled || upper == kCodeCancelled) {
        processSignatureResult(blankSignature());
        return;
    }
    tradeFailed(code);
}

void AbstractTrade::requestPhoneSignature() {
    auto self = shared_from_this();
    // Screens are asked for on the main queue, and guarded keeps one from opening for a trade that
    // ended while the block waited.
    platform::DispatchQueue::main()->async(guarded([self](AbstractTrade&) {
        auto screen = self->signatureDelegate.lock();
        if (!screen) {
            self->tradeFailed(kCodeCancelled);  // nobody is there to sign
            return;
        }
        screen->tradeRequestSignature(self, self);
    }));
}

// Every drawn signature is shown back for confirmation before it is used.
void AbstractTrade::didSignature(const std::shared_ptr<platform::Image>& image) {
    if (hasEnded()) return;
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async(guarded([self, image](AbstractTrade&) {
        auto screen = self->signatureConfirmDelegate.lock();
        if (!screen) {
            self->processSignatureResult(image);  // no confirmation screen: the drawing stands
            return;
        }
        // The confirmed image comes back through didSignatureConfirm, which checks again that the
        // trade is still running.
        screen->tradeRequestConfirmSignature(self, self, image);
    }));
}

void AbstractTrade::didSignatureConfirm(const std::shared_ptr<platform::Image>& image) {
    if (!hasEnded()) processSignatureResult(image);
}

// Four bytes per pixel, all 0xFF, make an opaque white picture. It has two pixels per point, so
// its size in points is that of a real signature.
std::shared_ptr<platform::Image> AbstractTrade::blankSignature() {
    constexpr double kScale = 2;  // the main screen's pixels per point
    const int width = static_cast<int>(kSignatureWidth * kScale);
    const int height = static_cast<int>(kSignatureHeight * kScale);
    return platform::Image::fromPixels(width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0xFF), kScale);
}

// Both signing roads meet here. The image, or a blank one for null, is scaled to the fixed
// signature size and compressed once, which yields the rows for the host and a colour-reversed
// form kept in compressData.
void AbstractTrade::processSignatureResult(const std::shared_ptr<platform::Image>& image) {
    const auto scaled =
        JBIGUtil::imageWithImage(image ? image : blankSignature(), platform::Size{kSignatureWidth, kSignatureHeight});
    const auto header = JBIGUtil::createBMPHeader(scaled);
    auto [rows, colorReversed] = JBIGUtil::JBIGCompressVerticalAndColorReverse(scaled);
    // If the header or the rows cannot be made, the request simply carries no image and the trade
    // goes on.
    if (header && rows) {
        platform::Bytes payload = *header;
        payload.insert(payload.end(), rows->begin(), rows->end());
        // The length of the raw bytes, header included, not of the longer Base64 text below.
        sendJson["imageLen"] = payload.size();
        sendJson["image"] = Base64::base64EncodedString(payload).value_or("");
    }
    compressData = std::move(colorReversed);
    requestReceiptSMS();
}

// Asks whether a receipt should go out by SMS. With or without a screen the answer arrives at
// didReceiptSMS, so the later steps need not tell the two apart.
void AbstractTrade::requestReceiptSMS() {
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async(guarded([self](AbstractTrade&) {
        auto screen = self->receiptDelegate.lock();
        if (!screen) {
            self->didReceiptSMS(std::nullopt);  // no screen to ask: no SMS receipt
            return;
        }
        screen->tradeRequestReceiptSMS(self, self);
    }));
}

void AbstractTrade::didReceiptSMS(const std::optional<std::string>& telephone) {
    if (!hasEnded()) processReceiptSMS(telephone);
}

// Only records the number and starts no further step; without a number, sms_telephone is not
// written.
void AbstractTrade::processReceiptSMS(const std::optional<std::string>& telephone) {
    if (telephone) sendJson["sms_telephone"] = *telephone;
}

}  // namespace pos
