// The trade chain's card steps: the wait for a card and the stripe road to the PIN.
#include <cstdint>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/AbstractTrade.h"

namespace pos {

namespace {

constexpr int32_t kCardWaitSeconds = 50;
constexpr int32_t kPinSeconds = 50;
constexpr int32_t kTrackSeconds = 60;

std::string cardForLog(const std::string& pan) { return Algorithm::maskPan(pan).value_or("(card number)"); }

}  // namespace

// ---- the card wait ----

bool AbstractTrade::cardKindAsked(int32_t kind) const {
    switch (kind) {
        case kCardKindStripe: return (waitedCardKinds & kCardMaskStripe) != 0;
        case kCardKindChip: return (waitedCardKinds & kCardMaskChip) != 0;
        case kCardKindContactless: return (waitedCardKinds & kCardMaskContactless) != 0;
        default: return false;
    }
}

void AbstractTrade::waittingCard() {
    progressMessage("请刷卡或插IC卡");
    reader->KLA_WaitingCard(
        kCardWaitSeconds, waitedCardKinds, amountInCents(),
        guardedAnswer<int32_t>([](AbstractTrade& t, const int32_t& kind) { t.processWaitingCard(kind); }),
        readerFailed());
}

void AbstractTrade::processWaitingCard(int32_t kind) {
    // A kind the wait did not ask for (a tapped card in a stripe-and-chip wait, or no card)
    // is no card this trade can take.
    if (!cardKindAsked(kind)) {
        log().log("card wait answered kind %d", kind);
        tradeFailed(kCodeReaderAnswerUnusable);
        return;
    }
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

// ---- the stripe road ----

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
    log().log("card %s", cardForLog(cardNumber).c_str());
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

}  // namespace pos
