/*
 * Runs one card-number read as a chain of reader callbacks: run takes the reader, open connects
 * it, waitForCard and cardFound choose the stripe or the chip branch, and finish or fail ends it.
 * The callbacks hold a shared pointer to the read, so it lives while a reader answer is awaited
 * and the caller keeps nothing. The atomic ended_ lets the first ending win. The reader hold is
 * dropped before the caller is told, so the caller may start another read from inside its own
 * callback. The static helpers are shared with the payer's read of the card-to-card transfer.
 */
#include "trade/services/CardNumberRead.h"

#include "core/TradeError.h"
#include "platform/foundation/AsciiCase.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/ReaderRoad.h"

namespace pos {

namespace {

constexpr int32_t kNumberReadChannel = 1;
constexpr const char* kNoAmount = "000000000000";

}  // namespace

// An application list counts as a failure even when the result itself is good, because no choice
// is offered here: kEMVApproved with one AID in the list gives kCodeEMVSelectionNeeded. The
// no-fallback and failed results are tested before the list, so they keep their own codes whatever
// the list holds.
std::optional<std::string> CardNumberRead::emvStartFailure(const KLC_EMVStartResult& result) {
    const bool offersList = result.AIDArray && !result.AIDArray->empty();
    const bool started = result.result == AbstractTrade::kEMVApproved || result.result == AbstractTrade::kEMVOk;
    if (started && !offersList) return std::nullopt;
    if (result.result == AbstractTrade::kEMVNoFallback) return AbstractTrade::kCodeNoFallback;
    if (result.result == AbstractTrade::kEMVFailed) return AbstractTrade::kCodeEMVStartFailed;
    return offersList ? AbstractTrade::kCodeEMVSelectionNeeded : AbstractTrade::kCodeEMVStartUnknown;
}

// The amounts are zero and the date and time are fixed fillers, since the flow is ended as soon as
// the number is known and no request is built from it.
KLC_EMVTradeInfo CardNumberRead::numberOnlyStart() {
    KLC_EMVTradeInfo info;
    info.code = 6;
    info.flag = 0;
    info.type = 0;
    info.amount = "0";
    info.otherAmount = "0";
    info.date = "111111";
    info.time = "111111";
    return info;
}

void CardNumberRead::run(const std::optional<RDeviceInfo>& device, const std::string& waitText, Progress progress,
                         Done done, Failed failed) {
    // The private constructor is out of make_shared's reach. The shared pointer must exist before
    // refuse or open run, as both call shared_from_this.
    auto read = std::shared_ptr<CardNumberRead>(new CardNumberRead());
    read->waitText_ = waitText;
    read->progress_ = std::move(progress);
    read->done_ = std::move(done);
    read->failed_ = std::move(failed);
    auto taking = takeReader();
    // The callbacks are stored before this point, so a refusal can already be reported through
    // failed_.
    if (auto* code = std::get_if<std::string>(&taking)) return read->refuse(*code);
    read->hold_ = std::move(std::get<ReaderHold>(taking));
    read->open(device);
}

std::variant<ReaderHold, std::string> CardNumberRead::takeReader() {
    auto hold = ReaderHold::take();
    if (!hold) return std::string(kCodeReaderHeld);
    // On a sign-in refusal the local hold is destroyed on return, which gives the reader back.
    if (auto code = ReaderRoad::signInRefusal()) return std::move(*code);
    return std::move(*hold);
}

std::string CardNumberRead::failureText(const std::string& code) {
    if (code == kCodeReaderHeld) return ReaderRoad::kBusyText;
    return TradeError::getTradeErrorDesc(code);
}

// A read refused at its start holds nothing: it ends on a later turn of the main queue.
void CardNumberRead::refuse(const std::string& code) {
    ended_ = true;
    platform::DispatchQueue::main()->async([self = shared_from_this(), code] {
        if (self->failed_) self->failed_(code);
    });
}

std::string CardNumberRead::waitFailure(const std::string& readerCode) {
    // Upper-casing the reader's code makes the match independent of the letter case it answers in.
    if (platform::asciiUppercased(readerCode) == AbstractTrade::kReaderCardNotPresent) return cardKindRefusal();
    return readerCode;
}

std::string CardNumberRead::cardKindRefusal() {
    return AbstractTrade::cardWayRefusal(kStripeAndChip).value_or(AbstractTrade::kCodeReaderAnswerUnusable);
}

void CardNumberRead::open(const std::optional<RDeviceInfo>& device) {
    reader_ = ReaderManager::sharedInstance();
    // A reader that is already connected is used as it is; the device passed in is then not looked
    // at.
    if (reader_->KLA_IsConnected()) {
        waitForCard();
        return;
    }
    auto self = shared_from_this();
    const std::string identifier = device ? device->getIdentifier() : "";
    // Opening runs on a background queue, so the caller is not blocked, and progress_ is called on
    // that queue here.
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)->async([self, identifier] {
        if (self->progress_) self->progress_("打开设备");
        self->reader_->KLA_OpenDevice(
            identifier, kNumberReadChannel, 0, [self] { self->waitForCard(); },
            [self](int32_t, const std::string&) { self->fail(AbstractTrade::kCodeReaderNotOpened); });
    });
}

FailedBlock CardNumberRead::readerFailed() {
    auto self = shared_from_this();
    return [self](const std::string& code, const std::string&) { self->fail(code); };
}

void CardNumberRead::waitForCard() {
    if (progress_) progress_(waitText_);
    auto self = shared_from_this();
    reader_->KLA_WaitingCard(
        kWaitSeconds, kStripeAndChip, kNoAmount, [self](int32_t kind) { self->cardFound(kind); },
        [self](const std::string& code, const std::string&) { self->fail(waitFailure(code)); });
}

// Only the kinds waited for are read: a tap or a missing card ends the read.
void CardNumberRead::cardFound(int32_t kind) {
    auto self = shared_from_this();
    if (kind == AbstractTrade::kCardKindChip) {
        startChip();
    } else if (kind == AbstractTrade::kCardKindStripe) {
        // An empty number from the stripe counts as a failed read, so done_ is not called without
        // a number.
        reader_->KLA_QueryPAN(
            false, 1, {}, 0,
            [self](const std::string& number) {
                if (number.empty()) {
                    self->fail(AbstractTrade::kCodeReaderAnswerUnusable);
                } else {
                    self->finish(number);
                }
            },
            readerFailed());
    } else if (kind == AbstractTrade::kCardKindContactless) {
        fail(cardKindRefusal());
    } else {
        fail(AbstractTrade::kCodeReaderAnswerUnusable);
    }
}

void CardNumberRead::startChip() {
    auto self = shared_from_this();
    reader_->KLA_EMVStart(
        numberOnlyStart(),
        [self](const KLC_EMVStartResult& result) {
            if (const auto code = emvStartFailure(result)) {
                self->fail(*code);
            } else {
                self->chipProgress();
            }
        },
        readerFailed());
}

// The number stands once the progress gave it, whatever the chip's end answers.
void CardNumberRead::chipProgress() {
    auto self = shared_from_this();
    reader_->KLA_EMVProgress(
        [self](const KLC_EMVProgress& progress) {
            if (progress.result != AbstractTrade::kEMVApproved && progress.result != AbstractTrade::kEMVOk) {
                self->fail(AbstractTrade::kCodeEMVStartUnknown);
                return;
            }
            if (!progress.pan || progress.pan->empty()) {
                self->fail(AbstractTrade::kCodeReaderAnswerUnusable);
                return;
            }
            // The number is copied because the progress reference need not outlive this callback,
            // while the answer to KLA_EMVEnd comes later.
            const std::string number = *progress.pan;
            // Finishing waits for the answer to KLA_EMVEnd, so the reader is not let go while the
            // chip's flow is still being closed.
            self->reader_->KLA_EMVEnd([self, number](bool) { self->finish(number); },
                                      [self, number](const std::string&, const std::string&) { self->finish(number); });
        },
        readerFailed());
}

void CardNumberRead::finish(const std::string& cardNumber) {
    // exchange returns the old value, so when two endings race, the one that saw false goes on and
    // the other returns without touching the hold or the callbacks.
    if (ended_.exchange(true)) return;
    hold_.reset();
    if (done_) done_(cardNumber);
}

void CardNumberRead::fail(const std::string& code) {
    if (ended_.exchange(true)) return;
    hold_.reset();
    if (failed_) failed_(code);
}

}  // namespace pos
