#include "trade/engine/AbstractTrade.h"

#include <cstdio>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "net/http/MemberSystemManager.h"
#include "net/socket/SSLSocketConnection.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/location/LocationManager.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/ReplyEnvelope.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/VJUtil.h"

namespace pos {

namespace {

constexpr int32_t kBluetoothChannel = 1;
constexpr int32_t kCardWaitSeconds = 50;
constexpr int32_t kCardKindsStripeAndChip = 3;
constexpr int32_t kPinSeconds = 50;
constexpr int32_t kTrackSeconds = 60;
constexpr int32_t kReaderCode = 1;

std::string coordinateText(double value) {
    char text[64];
    snprintf(text, sizeof text, "%f", value);
    return text;
}

std::string maskedPan(const std::string& pan) { return Algorithm::maskPan(pan).value_or("(card number)"); }

}  // namespace

AbstractTrade::AbstractTrade() : locationManager(platform::LocationManager::create()) {}

AbstractTrade::~AbstractTrade() = default;

platform::Logger& AbstractTrade::log() {
    static platform::Logger logger("Trade", false);
    return logger;
}

// ---- ending ----

void AbstractTrade::tradeFailed(const std::string& code) {
    if (ended_.exchange(true)) return;
    log().log("trade %d failed: %s", tradeType, code.c_str());
    processTradeFailed(code);
}

void AbstractTrade::tradeCompleted() {
    if (ended_.exchange(true)) return;
    log().log("trade %d complete", tradeType);
    processTradeComplete();
}

void AbstractTrade::endEMVThenFail(const std::string& code) {
    if (cardType != kCardTypeChip || !reader) {
        tradeFailed(code);
        return;
    }
    auto self = shared_from_this();
    reader->KLA_EMVEnd([self, code](bool) { self->tradeFailed(code); },
                       [self, code](const std::string&, const std::string&) { self->tradeFailed(code); });
}

FailedBlock AbstractTrade::readerFailed() {
    auto self = shared_from_this();
    return [self](const std::string& code, const std::string&) { self->tradeFailed(code); };
}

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
    progressMessage("设备验证中...");
    if (!platform::LocationManager::locationServicesEnabled()) {
        tradeFailed(kCodeLocationOff);
        return;
    }
    const uint64_t attempt = ++locationAttempt_;
    locationManager->setDelegate(std::static_pointer_cast<platform::LocationManagerDelegate>(shared_from_this()));
    locationManager->setDesiredAccuracy(platform::kLocationAccuracyKilometer);
    locationManager->requestWhenInUseAuthorization();
    locationManager->startUpdatingLocation();
    auto self = shared_from_this();
    platform::DispatchQueue::main()->after(platform::seconds(kLocationTimeoutSeconds), [self, attempt] {
        if (self->locationAttempt_ == attempt) self->locationTimedOut();
    });
}

void AbstractTrade::cancel() { endEMVThenFail(kCodeCancelled); }

void AbstractTrade::stopLocating() {
    ++locationAttempt_;  // the time-out no longer applies
    locationManager->stopUpdatingLocation();
}

void AbstractTrade::locationManagerDidUpdateLocations(const std::shared_ptr<platform::LocationManager>&,
                                                      const std::vector<platform::Location>& locations) {
    if (hasLocation || hasEnded() || locations.empty()) return;
    const platform::Location& last = locations.back();
    locationFound(coordinateText(last.latitude), coordinateText(last.longitude));
}

void AbstractTrade::locationManagerDidFailWithError(const std::shared_ptr<platform::LocationManager>&,
                                                    const platform::Error& error) {
    if (hasLocation || hasEnded()) return;
    stopLocating();
    if (error.code == platform::kLocationErrorDenied) {
        tradeFailed(kCodeLocationOff);
        return;
    }
    locationFound("", "");
}

// A phone that never answers goes on as one that could not find a position.
void AbstractTrade::locationTimedOut() {
    if (hasLocation || hasEnded()) return;
    log().log("no position within %.0f s", kLocationTimeoutSeconds);
    locationFound("", "");
}

void AbstractTrade::locationFound(const std::string& latitude, const std::string& longitude) {
    stopLocating();
    hasLocation = true;
    uploadLocation(latitude, longitude, guarded([](AbstractTrade& trade) { trade.openDevice(); }));
}

void AbstractTrade::uploadLocation(const std::string& latitude, const std::string& longitude,
                                   std::function<void()> done) {
    MemberSystemManager::sharedInstance()->uploadLocation(
        latitude, longitude, transtype,
        [done = std::move(done)](const std::string&, const std::optional<platform::Json>&) { done(); });
}

// ---- the reader ----

void AbstractTrade::openDevice() {
    reader = ReaderManager::sharedInstance();
    if (reader->KLA_IsConnected()) {
        processOpenDevice();
        return;
    }
    auto self = shared_from_this();
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)->async([self] {
        self->progressMessage("连接设备");
        const std::string identifier = self->deviceInfo ? self->deviceInfo->getIdentifier() : "";
        self->reader->KLA_OpenDevice(identifier, kBluetoothChannel, 0,
                                     self->guarded([](AbstractTrade& trade) { trade.processOpenDevice(); }),
                                     [self](int32_t, const std::string&) { self->tradeFailed(kCodeReaderNotOpened); });
    });
}

void AbstractTrade::processOpenDevice() { getDeviceInfo(); }

void AbstractTrade::getDeviceInfo() {
    progressMessage("获取设备信息");
    reader->KLA_GetDeviceInfo(guardedAnswer<KLC_DeviceInfo>(
                                  [](AbstractTrade& t, const KLC_DeviceInfo& info) { t.processGetDeviceInfo(info); }),
                              readerFailed());
}

void AbstractTrade::processGetDeviceInfo(const KLC_DeviceInfo& info) {
    if (info.hardwareSN) sendJson["psam_no"] = *info.hardwareSN;
    readerInfo = info;
    getDateTime();
}

void AbstractTrade::getDateTime() {
    progressMessage("获取设备时间");
    reader->KLA_GetDateTime(
        guardedAnswer<KLC_DateTime>([](AbstractTrade& t, const KLC_DateTime& when) { t.processGetDateTime(when); }),
        readerFailed());
}

void AbstractTrade::processGetDateTime(const KLC_DateTime& dateTime) {
    if (dateTime.date) sendJson["pos_date"] = *dateTime.date;
    if (dateTime.time) sendJson["pos_time"] = *dateTime.time;
    waittingCard();
}

void AbstractTrade::waittingCard() {
    progressMessage("请刷卡或插IC卡");
    reader->KLA_WaitingCard(
        kCardWaitSeconds, kCardKindsStripeAndChip, amountInCents(),
        guardedAnswer<int32_t>([](AbstractTrade& t, const int32_t& kind) { t.processWaitingCard(kind); }),
        readerFailed());
}

void AbstractTrade::processWaitingCard(int32_t kind) {
    switch (kind) {
        case kCardKindStripe:
            cardType = kCardTypeStripe;
            queryPAN();
            return;
        case kCardKindChip:
            cardType = kCardTypeChip;
            configOnlineDOL();
            return;
        case kCardKindContactless: startQpboc(); return;
        default:
            // No card, or a kind this chain does not know: the trade cannot go on.
            log().log("card wait answered kind %d", kind);
            tradeFailed(kCodeReaderAnswerUnusable);
    }
}

void AbstractTrade::configOnlineDOL() { tradeFailed(kCodeChipNotSupported); }

void AbstractTrade::emvContinueTrade() { tradeFailed(kCodeChipNotSupported); }

void AbstractTrade::emvStop() { tradeFailed(kCodeChipNotSupported); }

void AbstractTrade::startQpboc() { tradeFailed(kCodeChipNotSupported); }

void AbstractTrade::queryPAN() {
    reader->KLA_QueryPAN(false, 1, {}, 0, guardedAnswer<std::string>([](AbstractTrade& t, const std::string& number) {
                             t.processGetPAN(number);
                         }),
                         readerFailed());
}

void AbstractTrade::processGetPAN(const std::string& cardNumber) {
    if (cardNumber.empty()) {
        tradeFailed(kCodeReaderAnswerUnusable);
        return;
    }
    log().log("card %s", maskedPan(cardNumber).c_str());
    pan = cardNumber;
    sendJson["pan"] = cardNumber;
    getTrackData();
}

void AbstractTrade::getTrackData() {
    KLC_TrackInfo request;
    request.isCipher = true;
    request.code = 1;
    request.index = 0;
    request.timeout = kTrackSeconds;
    request.flage = 1;
    reader->KLA_QueryTrackInfo(request,
                               guardedAnswer<KLC_TrackDataInfo>([](AbstractTrade& t, const KLC_TrackDataInfo& tracks) {
                                   t.processGetTrackData(tracks);
                               }),
                               readerFailed());
}

void AbstractTrade::processGetTrackData(const KLC_TrackDataInfo& tracks) {
    if (!tracks.track2 || tracks.track2->empty()) {
        tradeFailed(kCodeReaderAnswerUnusable);
        return;
    }
    sendJson["track2"] = *tracks.track2;
    if (tracks.track3) sendJson["track3"] = *tracks.track3;
    inputPIN();
}

void AbstractTrade::inputPIN() {
    progressMessage("请输入密码");
    KLC_InputPIN request;
    request.code = 1;
    request.panBlock = cardField().value_or(platform::Bytes(8, 0));
    request.amount = amountInCents();
    request.index = 0;
    request.timeout = kPinSeconds;
    reader->KLA_InputPin(
        request,
        guardedAnswer<std::optional<platform::Bytes>>(
            [](AbstractTrade& t, const std::optional<platform::Bytes>& block) { t.processInputPIN(block); }),
        readerFailed());
}

void AbstractTrade::processInputPIN(const std::optional<platform::Bytes>& pinBlock) {
    if (!pinBlock || pinBlock->empty()) {
        tradeFailed(kCodeReaderAnswerUnusable);
        return;
    }
    sendJson["passwd"] = StringUtil::nsdata2HexStr(*pinBlock);
    if (cardType == kCardTypeStripe) {
        requestSignature();
    } else if (cardType == kCardTypeChip) {
        emvContinueTrade();
    } else {
        tradeFailed(kCodeReaderAnswerUnusable);
    }
}

// ---- prompts ----

void AbstractTrade::requestSignature() {
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async(guarded([self](AbstractTrade&) {
        auto screen = self->signatureDelegate.lock();
        if (!screen) {
            self->tradeFailed(kCodeCancelled);  // nobody is there to sign
            return;
        }
        screen->tradeRequestSignature(self, self);
    }));
}

void AbstractTrade::didSignature(const std::shared_ptr<platform::Image>& image) {
    if (!hasEnded()) processSignatureResult(image);
}

void AbstractTrade::didSignatureConfirm(const std::shared_ptr<platform::Image>& image) {
    if (!hasEnded()) processSignatureResult(image);
}

// The signature's conversion for the host and the slip belongs to the signature step; the
// base chain goes on to the receipt prompt.
void AbstractTrade::processSignatureResult(const std::shared_ptr<platform::Image>&) { requestReceiptSMS(); }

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

void AbstractTrade::processReceiptSMS(const std::optional<std::string>& telephone) {
    if (telephone) sendJson["sms_telephone"] = *telephone;
}

// ---- MAC and host exchange ----

void AbstractTrade::calcToServerMAC() {
    if (!sendData) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    reader->KLA_CalculateMAC(
        RequestEnvelope::macRequest(*sendData, cardField()),
        guardedAnswer<std::optional<platform::Bytes>>(
            [](AbstractTrade& t, const std::optional<platform::Bytes>& mac) { t.processCalcToServerMAC(mac); }),
        readerFailed());
}

void AbstractTrade::processCalcToServerMAC(const std::optional<platform::Bytes>& mac) {
    const auto message = mac && sendData ? RequestEnvelope::seal(*sendData, *mac) : std::nullopt;
    if (!message) {
        tradeFailed(RequestEnvelope::kCodeUnusableMAC);
        return;
    }
    featureCode = RequestEnvelope::featureCode(*mac);
    sendData = *message;
    connect();
}

void AbstractTrade::calcFromServerMAC() {
    const auto request = recvData ? ReplyEnvelope::macRequest(*recvData) : std::nullopt;
    if (!request) {
        tradeFailed(kCodeBadReplyMAC);  // a reply not longer than its MAC has none to check
        return;
    }
    reader->KLA_CalculateMAC(
        *request,
        guardedAnswer<std::optional<platform::Bytes>>(
            [](AbstractTrade& t, const std::optional<platform::Bytes>& mac) { t.processCalcFromServerMAC(mac); }),
        readerFailed());
}

void AbstractTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>&) {}

void AbstractTrade::connect() {
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self] {
        if (auto screen = self->networkDelegate.lock()) screen->willConnectNetwork(self->tradeType);
    });
    connection = std::make_shared<SSLSocketConnection>();
    connection->setHost(ip.value_or(""));
    connection->setPort(static_cast<int32_t>(port));
    connection->setCertificate(certificate.value_or(platform::Bytes{}));
    connection->setDelegate(std::static_pointer_cast<ConnectionDelegate>(self));
    connection->connect();
}

void AbstractTrade::send() { connection->send(sendData.value_or(platform::Bytes{})); }

void AbstractTrade::recv() { connection->recv(); }

void AbstractTrade::disconnect() { connection->disconnect(); }

void AbstractTrade::onConnectSuccess() {
    if (!hasEnded()) processConnectSuccess();
}

void AbstractTrade::onSend() {
    if (!hasEnded()) processDataSend();
}

void AbstractTrade::onRecv(const platform::Bytes& data) {
    if (!hasEnded()) processDataRecv(data);
}

void AbstractTrade::onDisconnectSuccess() {
    if (!hasEnded()) processDisconnectSuccess();
}

void AbstractTrade::onError(int32_t reason, const std::optional<platform::Error>&) {
    if (hasEnded()) return;
    switch (reason) {
        case 1: endEMVThenFail(kCodeConnect); return;
        case 2: return;  // idle: the trade is not waiting on the connection
        case 3: endEMVThenFail(kCodeSend); return;
        case 4: endEMVThenFail(kCodeReceive); return;
        default: endEMVThenFail(kCodeConnectionUnknown);
    }
}

void AbstractTrade::processConnectSuccess() { send(); }

void AbstractTrade::processDataSend() { recv(); }

void AbstractTrade::processDataRecv(const platform::Bytes& data) {
    recvData = data;
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self] {
        if (auto screen = self->networkDelegate.lock()) screen->didConnectNetwork(self->tradeType);
    });
}

void AbstractTrade::processDisconnectSuccess() {
    if (cardType == kCardTypeChip) {
        emvStop();
    } else {
        tradeCompleted();
    }
}

}  // namespace pos
