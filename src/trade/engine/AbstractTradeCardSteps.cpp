// The trade chain's card steps: the wait for a card and the stripe road to the PIN.
#include <cstdint>
#include <utility>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "platform/foundation/AsciiCase.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/AbstractTrade.h"

namespace pos {

namespace {

constexpr int32_t kCardWaitSeconds = 50;
constexpr int32_t kPinSeconds = 50;
constexpr int32_t kTrackSeconds = 60;

// A number that maskPan() can't mask is replaced by fixed text, so the raw digits don't reach the
// log.
std::string cardForLog(const std::string& pan) { return Algorithm::maskPan(pan).value_or("(card number)"); }

}  // namespace

// ---- the card wait ----

namespace {

// Serves two purposes: it strips bits outside the three card ways from a mask, and it tests
// whether all three ways are offered.
constexpr int32_t kEveryCardWay =
    AbstractTrade::kCardMaskStripe | AbstractTrade::kCardMaskChip | AbstractTrade::kCardMaskContactless;

}  // namespace

// Builds the prompt from the mask: stripe plus chip gives "请刷卡或插IC卡", with the first word led by
// "请" and later ones joined by "或". All three ways together get a shorter fixed wording, and a
// mask with none of them gives an empty string.
std::string AbstractTrade::cardPrompt(int32_t kinds) {
    if ((kinds & kEveryCardWay) == kEveryCardWay) return "请刷/插/挥卡";
    constexpr std::pair<int32_t, const char*> kWays[] = {
        {kCardMaskStripe, "刷卡"}, {kCardMaskChip, "插IC卡"}, {kCardMaskContactless, "挥卡"}};
    std::string prompt;
    for (const auto& [mask, word] : kWays) {
        if ((kinds & mask) == 0) continue;
        prompt += prompt.empty() ? "请" : "或";
        prompt += word;
    }
    return prompt;
}

// Picks the failure code for a card presented in a way the wait did not offer. Stripe alone gives
// kCodeChipNotSupported and stripe plus chip gives kCodeCardWayRefused. Any other combination has
// no code of its own, so both callers then supply one themselves.
std::optional<std::string> AbstractTrade::cardWayRefusal(int32_t kinds) {
    switch (kinds & kEveryCardWay) {
        case kCardMaskStripe: return std::string(kCodeChipNotSupported);
        case kCardMaskStripe | kCardMaskChip: return std::string(kCodeCardWayRefused);
        default: return std::nullopt;
    }
}

// Kinds are single answers while masks are bits that combine, so each kind is mapped to its bit
// before it is tested. The result depends on waitedCardKinds, which waitForCard() sets.
bool AbstractTrade::cardKindAsked(int32_t kind) const {
    switch (kind) {
        case kCardKindStripe: return (waitedCardKinds & kCardMaskStripe) != 0;
        case kCardKindChip: return (waitedCardKinds & kCardMaskChip) != 0;
        case kCardKindContactless: return (waitedCardKinds & kCardMaskContactless) != 0;
        default: return false;
    }
}

// Contactless is left out of this wait, so a reader that still answers with that kind ends the
// trade with kCodeCardWayRefused.
void AbstractTrade::waittingCard() { waitForCard(kCardMaskStripe | kCardMaskChip, amountInCents()); }

void AbstractTrade::waitForCard(int32_t kinds, const std::string& cents) {
    // Must be stored before the reader is called, because processWaitingCard() judges the answer
    // against it.
    waitedCardKinds = kinds;
    progressMessage(cardPrompt(kinds));
    // The failure callback holds this pointer, which keeps the trade alive for as long as the
    // reader keeps the callback.
    auto self = shared_from_this();
    // Within a card wait "card not present" is the reader's refusal of a card presented
    // another way: the wait ends only when a card is presented.
    FailedBlock failed = [self, kinds](const std::string& code, const std::string&) {
        const auto refusal = cardWayRefusal(kinds);
        // The reader's code is upper-cased first, so its letter case does not matter. Only waits
        // that have a refusal code translate it; a chip-only wait, for example, passes the
        // reader's own code on unchanged.
        if (refusal && platform::asciiUppercased(code) == kReaderCardNotPresent) {
            log().log("card presented another way than %d", kinds);
            self->tradeFailed(*refusal);
            return;
        }
        self->tradeFailed(code);
    };
    reader->KLA_WaitingCard(
        kCardWaitSeconds, kinds, cents,
        guardedAnswer<int32_t>([](AbstractTrade& t, const int32_t& kind) { t.processWaitingCard(kind); }),
        std::move(failed));
}

void AbstractTrade::processWaitingCard(int32_t kind) {
    // Kinds outside these three skip the refusal check and fall through to the default case below.
    const bool cardKind = kind == kCardKindStripe || kind == kCardKindChip || kind == kCardKindContactless;
    // A card of a kind the wait did not ask for (a reader that answers with it anyway) is
    // refused as the reader refuses it.
    if (cardKind && !cardKindAsked(kind)) {
        log().log("card wait answered kind %d", kind);
        // A chip answer to a stripe-only wait fails with kCodeChipNotSupported. A stripe answer to
        // a chip-only wait has no refusal code, so it fails with kCodeReaderAnswerUnusable.
        tradeFailed(cardWayRefusal(waitedCardKinds).value_or(kCodeReaderAnswerUnusable));
        return;
    }
    switch (kind) {
        case kCardKindStripe:
            // Set before the road starts, since processInputPIN(), takeTrace() and
            // processDisconnectSuccess() all branch on it later.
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
    // Starts the stripe road, in which each reader answer triggers the next step: card number,
    // then track data, then PIN. An unusable answer fails the trade and returns, so no later step
    // runs.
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
    // sendJson collects the request field by field along this road; finishRequest() later encodes
    // it.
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
    // Track 2 is required, and an absent one is treated like an empty one. Track 3 is optional and
    // its key is simply left out when the reader gives none.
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
    // Chip trades reach this point too, and continue with their EMV steps instead of a signature.
    // The PIN block is already in sendJson on either branch.
    if (cardType == kCardTypeStripe) {
        requestSignature();
    } else if (cardType == kCardTypeChip) {
        emvContinueTrade();
    } else {
        tradeFailed(kCodeReaderAnswerUnusable);
    }
}

}  // namespace pos
