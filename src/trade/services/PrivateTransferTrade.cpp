/*
 * Carries out a card-to-card transfer in stages: the payee's number is read, then the payer's
 * card, then the trade runs on the card already read. A swiped payer card gives the reader back
 * once its number is known; a chip keeps the reader and its open flow until the trade takes the
 * hold over. payerHold_, readerHold_ and payerRoadLeft_ are shared between the form's calls and
 * the reader's callbacks, under payerHoldMutex_. In the run, the transfer's record is kept before
 * the MAC is asked for, so a transfer that is sent has a record to query from.
 */
#include "trade/services/PrivateTransferTrade.h"

#include <utility>
#include <variant>

#include "core/AmountText.h"
#include "core/TradeError.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/TradeFields.h"
#include "trade/services/CardNumberRead.h"
#include "trade/services/ServiceRequest.h"
#include "trade/services/ServiceResult.h"
#include "trade/services/ServiceSettlement.h"
#include "trade/services/TransferRecordStore.h"

namespace pos {

namespace {

constexpr int32_t kTransferReadChannel = 1;
// The card wait gets a zero amount; a chip learns the real one later, when its flow is started
// with emvTradeInfo.
constexpr const char* kTransferNoAmount = "000000000000";

}  // namespace

std::shared_ptr<PrivateTransferTrade> PrivateTransferTrade::make() {
    return std::shared_ptr<PrivateTransferTrade>(new PrivateTransferTrade());
}

PrivateTransferTrade::PrivateTransferTrade() {
    tradeType = kTradeType;
    transtype = "02";
}

// ---- the payee's card ----

void PrivateTransferTrade::requestTransferInCard() {
    reader = ReaderManager::sharedInstance();
    doRequestTransferInCard();
}

void PrivateTransferTrade::doRequestTransferInCard() {
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    CardNumberRead::run(
        deviceInfo, "请刷/插转入卡", [self](const std::string& text) { self->progressMessage(text); },
        [self](const std::string& number) {
            // The read ends on the reader's thread, so the number and the form are touched on the
            // main queue. The form is held weakly: if it has gone, the number is still stored but
            // nobody is told.
            platform::DispatchQueue::main()->async([self, number] {
                self->transferInCardNO = number;
                if (auto form = self->requestTransferInCardNODelegate.lock()) form->didRequestTransferInCardNO(number);
            });
        },
        [self](const std::string& code) {
            platform::DispatchQueue::main()->async([self, code] {
                if (auto form = self->requestTransferInCardNODelegate.lock())
                    form->faildRequestTransferInCardNO(CardNumberRead::failureText(code));
            });
        });
}

// ---- the payer's card ----

// A read refused at its start changes nothing of the trade: a read under way goes on.
void PrivateTransferTrade::requestTransferOutCard() {
    // This must come before takeReader: an open chip still holds the reader, and the new read
    // would be refused because of the trade's own hold.
    releaseOpenChip();  // a card read before is given up for this one
    auto taking = CardNumberRead::takeReader();
    if (const auto* code = std::get_if<std::string>(&taking)) {
        refusePayerRead(*code);
        return;
    }
    reader = ReaderManager::sharedInstance();
    {
        // The three fields change under one lock, so a callback does not see the Reading state
        // without its hold. payerRoadLeft_ is cleared because a mark left by an earlier read would
        // make keepPayerHold give up this read's chip.
        std::lock_guard lock(payerHoldMutex_);
        payerHold_ = PayerHold::Reading;
        readerHold_ = std::move(std::get<ReaderHold>(taking));
        payerRoadLeft_ = false;
    }
    openPayerReader();
}

void PrivateTransferTrade::openPayerReader() {
    // A connected reader goes straight to the card wait; otherwise it is opened on a background
    // queue and the wait starts from the open callback.
    if (reader->KLA_IsConnected()) {
        doRequestTransferOutCard();
        return;
    }
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    const std::string identifier = deviceInfo ? deviceInfo->getIdentifier() : "";
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)->async([self, identifier] {
        self->progressMessage("打开设备");
        self->reader->KLA_OpenDevice(
            identifier, kTransferReadChannel, 0, [self] { self->doRequestTransferOutCard(); },
            [self](int32_t, const std::string&) { self->processRequestTransferOutFailed(kCodeReaderNotOpened); });
    });
}

void PrivateTransferTrade::refusePayerRead(const std::string& code) {
    // This goes round payerReadEnded on purpose: that method would end a read still under way and
    // take its hold.
    tellPayerReadFailed(CardNumberRead::failureText(code));
}

void PrivateTransferTrade::tellPayerReadFailed(const std::string& message) {
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    platform::DispatchQueue::main()->async([self, message] {
        // The weak form pointer is locked on the main queue at the moment of the call, so a form
        // closed in between is skipped.
        if (auto form = self->requestTransferOutCardNODelegate.lock()) form->faildRequestTransferOutCardNO(message);
    });
}

FailedBlock PrivateTransferTrade::payerReadFailed() {
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    // The reader's own text is dropped; the form gets the words that belong to the code.
    return [self](const std::string& code, const std::string&) { self->processRequestTransferOutFailed(code); };
}

void PrivateTransferTrade::doRequestTransferOutCard() {
    progressMessage("请刷/插转出卡");
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    reader->KLA_WaitingCard(CardNumberRead::kWaitSeconds, CardNumberRead::kStripeAndChip, kTransferNoAmount,
                            [self](int32_t kind) { self->payerCardFound(kind); },
                            [self](const std::string& code, const std::string&) {
                                // waitFailure turns the reader's "card not present" into the words
                                // for a card presented another way, as in the payee's read.
                                self->processRequestTransferOutFailed(CardNumberRead::waitFailure(code));
                            });
}

void PrivateTransferTrade::payerCardFound(int32_t kind) {
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    if (kind == kCardKindStripe) {
        // The card type is set before the number is asked for, because keepPayerHold and
        // forgetPayerCard decide by it what to do with the hold and the chip's flow.
        cardType = kCardTypeStripe;
        reader->KLA_QueryPAN(false, 1, {}, 0, [self](const std::string& number) { self->payerNumberRead(number); },
                             payerReadFailed());
        return;
    }
    if (kind != kCardKindChip) {
        // A tap is told with the words naming the swipe and the insert; a kind not known here gets
        // the general code for an unusable answer.
        processRequestTransferOutFailed(kind == kCardKindContactless ? CardNumberRead::cardKindRefusal()
                                                                     : std::string(kCodeReaderAnswerUnusable));
        return;
    }
    // The chip certifies the amount its flow starts with, which is the amount the request debits.
    const auto cents = AmountText::centsFromYuan(amount.value_or(""));
    // An amount that does not convert to cents, or is zero, ends the read before a chip flow is
    // started. A swipe returned above and needs no amount yet. kTypeAmountFirst is passed on as
    // the message itself, without the lookup by code.
    if (!cents || *cents == 0) {
        payerReadEnded(kTypeAmountFirst);
        return;
    }
    // From here on a failed read sends KLA_EMVEnd, since forgetPayerCard goes by this type.
    cardType = kCardTypeChip;
    progressMessage("获取设备时间");
    reader->KLA_GetDateTime([self](const KLC_DateTime& when) { self->processGetDateTimeForTransferOutICCard(when); },
                            payerReadFailed());
}

void PrivateTransferTrade::processGetDateTimeForTransferOutICCard(const KLC_DateTime& dateTime) {
    // A part the reader left out keeps its earlier value. Values that processGetDateTime brings in
    // the run replace these.
    if (dateTime.date) sendJson["pos_date"] = *dateTime.date;
    if (dateTime.time) sendJson["pos_time"] = *dateTime.time;
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    reader->KLA_EMVStart(emvTradeInfo(), [self](const KLC_EMVStartResult& result) { self->processStartEMVTrade(result); },
                         payerReadFailed());
}

void PrivateTransferTrade::processStartEMVTrade(const KLC_EMVStartResult& result) {
    // The mapping is the one the plain number read uses, so a chip that offers a list of
    // applications is refused here too.
    if (const auto code = CardNumberRead::emvStartFailure(result)) {
        processRequestTransferOutFailed(*code);
        return;
    }
    emvProcess();
}

void PrivateTransferTrade::emvProcess() {
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    reader->KLA_EMVProgress([self](const KLC_EMVProgress& progress) { self->processEMVProcess(progress); },
                            payerReadFailed());
}

// The chip's flow stays open: the trade's PIN is the next command the card sees.
void PrivateTransferTrade::processEMVProcess(const KLC_EMVProgress& progress) {
    if (progress.result != kEMVApproved && progress.result != kEMVOk) {
        processRequestTransferOutFailed(kCodeEMVProcessFailed);
        return;
    }
    if (!progress.pan || progress.pan->empty()) {
        processRequestTransferOutFailed(kCodeReaderAnswerUnusable);
        return;
    }
    // The key is written before payerNumberRead, whose keepPayerHold may forget the card: written
    // afterwards, it would outlive a card that was given up.
    sendJson["pan"] = *progress.pan;
    payerNumberRead(*progress.pan);
}

void PrivateTransferTrade::payerNumberRead(const std::string& cardNumber) {
    if (cardNumber.empty()) {
        processRequestTransferOutFailed(kCodeReaderAnswerUnusable);
        return;
    }
    pan = cardNumber;
    // False means that the read has already ended or that the chip was given up because the form
    // had left; the form is then not told a number.
    if (!keepPayerHold()) return;
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    platform::DispatchQueue::main()->async([self, cardNumber] {
        self->transferOutCardNO = cardNumber;
        if (auto form = self->requestTransferOutCardNODelegate.lock()) form->didRequestTransferOutCardNO(cardNumber);
    });
}

void PrivateTransferTrade::processRequestTransferOutFailed(const std::string& code) {
    payerReadEnded(TradeError::getTradeErrorDesc(code));
}

// A failed read leaves no card behind: a chip flow it started is ended.
void PrivateTransferTrade::payerReadEnded(const std::string& message) {
    // Taking the hold is also the test for being first: a second failure of the same read finds
    // the state no longer Reading, gets none and returns, so the form hears of one failure.
    auto hold = endPayerRead();
    if (!hold) return;
    // The chip's flow is ended while the hold is still in hand, then the reader is let go, and the
    // form is told last, so it finds the reader free if it starts a new read.
    forgetPayerCard();
    hold.reset();
    tellPayerReadFailed(message);
}

std::optional<ReaderHold> PrivateTransferTrade::endPayerRead() {
    std::lock_guard lock(payerHoldMutex_);
    if (payerHold_ != PayerHold::Reading) return std::nullopt;
    payerHold_ = PayerHold::None;
    // std::exchange also empties readerHold_; a plain move would leave the optional engaged with a
    // moved-from hold. The caller gets the hold and drops it outside the lock.
    return std::exchange(readerHold_, std::nullopt);
}

// A swiped card's read is over once its number is read. A chip's flow stays open for the
// trade's PIN, and the reader with it, unless the form went meanwhile: then nobody would
// launch the trade, and the flow ends here.
bool PrivateTransferTrade::keepPayerHold() {
    // There are four outcomes. A read that has already ended gives false. A chip with the form
    // still there becomes ChipOpen and gives true. A chip whose form has left is ended and gives
    // false. A swiped card gives its hold back and returns true, even when the form has left.
    const bool chip = cardType == kCardTypeChip;
    std::optional<ReaderHold> hold;
    {
        std::lock_guard lock(payerHoldMutex_);
        if (payerHold_ != PayerHold::Reading) return false;
        if (chip && !payerRoadLeft_) {
            payerHold_ = PayerHold::ChipOpen;
            return true;
        }
        payerHold_ = PayerHold::None;
        hold = std::exchange(readerHold_, std::nullopt);
    }
    // The reader command and the release of the hold come after the lock's scope, so the mutex is
    // not held during them.
    if (chip) forgetPayerCard();
    hold.reset();
    return !chip;
}

void PrivateTransferTrade::releaseOpenChip() {
    // The hold stays in this local until the function returns, so KLA_EMVEnd is sent before
    // another road can take the reader.
    std::optional<ReaderHold> hold;
    {
        std::lock_guard lock(payerHoldMutex_);
        if (payerHold_ != PayerHold::ChipOpen) return;
        payerHold_ = PayerHold::None;
        hold = std::exchange(readerHold_, std::nullopt);
    }
    forgetPayerCard();
}

void PrivateTransferTrade::leavePayerRoad() {
    {
        std::lock_guard lock(payerHoldMutex_);
        // A read under way is not cancelled: it is marked, and keepPayerHold ends the chip when
        // its number arrives. If the chip became ChipOpen before this lock, releaseOpenChip below
        // ends it instead, so neither order leaves the flow open.
        if (payerHold_ == PayerHold::Reading) payerRoadLeft_ = true;
    }
    releaseOpenChip();
}

std::optional<ReaderHold> PrivateTransferTrade::handOverReaderHold() {
    std::lock_guard lock(payerHoldMutex_);
    // Just an open chip has a hold to hand over; a swiped card gave its own back after the read.
    // Once the state is None, releaseOpenChip does nothing, so a form that leaves later does not
    // end the chip's flow under the running trade.
    if (payerHold_ != PayerHold::ChipOpen) return std::nullopt;
    payerHold_ = PayerHold::None;
    return std::exchange(readerHold_, std::nullopt);
}

void PrivateTransferTrade::forgetPayerCard() {
    // The type is tested before it is reset below. The answer to KLA_EMVEnd is ignored in both
    // outcomes, as nothing waits for it.
    if (cardType == kCardTypeChip && reader) {
        reader->KLA_EMVEnd([](bool) {}, [](const std::string&, const std::string&) {});
    }
    cardType = kCardTypeStripe;
    // Clearing the number also stops a later run: processGetDateTime fails the trade when pan is
    // empty.
    pan.reset();
    sendJson.erase("pan");
}

// ---- the run ----

// The payer's card was read before: a chip goes on to its PIN, a stripe to its tracks.
void PrivateTransferTrade::processGetDateTime(const KLC_DateTime& dateTime) {
    if (dateTime.date) sendJson["pos_date"] = *dateTime.date;
    if (dateTime.time) sendJson["pos_time"] = *dateTime.time;
    // No number means that no payer card was read or that it was forgotten since, so the run stops
    // before the PIN or the tracks.
    if (!pan) {
        tradeFailed(kCodeReaderAnswerUnusable);
        return;
    }
    if (cardType != kCardTypeStripe) {
        inputPIN();
    } else {
        getTrackData();
    }
}

void PrivateTransferTrade::putPayeeKeys() {
    TradeFields::put(sendJson, "account2", transferInCardNO);
    TradeFields::put(sendJson, "holder_name2", transferInHolderName);
}

void PrivateTransferTrade::processReceiptSMS(const std::optional<std::string>& telephone) {
    // The common keys of a paid service go in first, then the trace and batch, then the payee's
    // and the payer's own.
    if (!ServiceRequest::putPaidKeys(sendJson, telephone, cardType, businessCode, amount, location)) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    if (!putTraceAndBatch(sendJson)) return;
    putPayeeKeys();
    TradeFields::put(sendJson, "holder_name", transferOutHolderName);
    TradeFields::put(sendJson, "holder_id", transferOutHolderID);
    TradeFields::put(sendJson, "telephone", transferOutHolderTelephone);
    TradeFields::put(sendJson, "pan", pan);
    putRemarkKeys();
    // The transfer's keys are in place by now, and the record is written from the same sendJson,
    // so it describes the request that is sent.
    if (!finishRequest()) return;
    keepRecordThenSend();
}

// The record is what a query starts from whatever the host later answers, so the transfer
// leaves only once it is kept. The write may wait for another connection: it runs off the
// main thread, and the trade goes on on the main queue.
void PrivateTransferTrade::keepRecordThenSend() {
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)
        ->async([self, request = sendJson, bound = recordBusyBound] {
            // The task works on copies of the request and the bound, so the write does not read
            // the trade's fields while the main thread may change them.
            const auto keeping = TransferRecordStore::write(request, bound);
            platform::DispatchQueue::main()->async(self->guarded(
                [keeping](AbstractTrade& trade) { static_cast<PrivateTransferTrade&>(trade).recordKept(keeping); }));
        });
}

void PrivateTransferTrade::recordKept(const TransferRecordStore::Keeping& keeping) {
    // This is noted before the test for kept, so that a trade failing just below still tells the
    // user about the earlier records set aside.
    earlierRecordsSetAside_ = keeping.earlierSetAside;
    if (!keeping.kept) {
        log().log("transfer record not written: the transfer is not sent");
        tradeFailed(kCodeRecordNotKept);
        return;
    }
    // Both keepings have to succeed before the MAC is asked for, because the MAC is the step that
    // leads to sending. A failure here ends the trade with nothing sent.
    if (!ServiceSettlement::keepBeforeSend(*this)) {
        tradeFailed(kCodeNotKept);
        return;
    }
    calcToServerMAC();
}

void PrivateTransferTrade::tellRecordsSetAside(TradeResult& result) const {
    // The note is appended, not put in place of the description; a result without one starts from
    // an empty text.
    if (earlierRecordsSetAside_) result.resultDescription = result.resultDescription.value_or("") + kRecordsSetAside;
}

void PrivateTransferTrade::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

void PrivateTransferTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    if (!acceptReply(mac)) return;
    // Just this return code removes the record. Any other answer, refusals included, goes straight
    // on with the record left in place.
    if (TradeFields::text(receiveJson, "return_code") == kHostDuplicateTrace) {
        forgetRecordThenGoOn();
        return;
    }
    handOverIssuerData(true);
}

// A transfer refused as a duplicate trace moved nothing, and its record would start a query that
// finds the transfer another request booked under that trace: the record goes before the answer
// is reported. Like the write, the removal may wait for another connection, off the main thread.
void PrivateTransferTrade::forgetRecordThenGoOn() {
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)
        ->async([self, request = sendJson, bound = recordBusyBound] {
            const bool forgotten = TransferRecordStore::forget(request, bound);
            platform::DispatchQueue::main()->async(self->guarded([forgotten](AbstractTrade& trade) {
                // A record that could not be removed costs a log line and no more: the host's
                // answer is reported either way.
                if (!forgotten) log().log("the record of a transfer refused as a duplicate trace is not removed");
                static_cast<PrivateTransferTrade&>(trade).handOverIssuerData(true);
            }));
        });
}

void PrivateTransferTrade::processTradeComplete() {
    // The settlement hears of the answer before the result is posted, so it is already up to date
    // when the receiver of the result acts.
    ServiceSettlement::answered(*this);
    // The texts come from the shared base table of response codes, not from the repayment
    // channel's.
    TradeResult result =
        ServiceResult::answered(sendJson, receiveJson, typeName(), tradeType, *ServerCode::sharedInstance());
    result.pan = pan;
    result.amount = amount;
    ServiceResult::describeTransferAnswer(result, receiveJson);
    // This follows describeTransferAnswer, so the note stands at the end of the finished
    // description.
    tellRecordsSetAside(result);
    postSuccess(result);
}

void PrivateTransferTrade::processTradeFailed(const std::string& code) {
    // The trace number is read back from the request, so the failure names the trace the trade was
    // using.
    TradeResult result = TradeFields::failed(code, typeName(), tradeType, TradeFields::integer(sendJson, "trace"));
    auto self = std::static_pointer_cast<PrivateTransferTrade>(shared_from_this());
    // A failure on this side does not settle what the host did. When the settlement comes back
    // with succeeded set, the trade is posted as a success although it arrived here as failed. The
    // captured self keeps the trade alive until then, and told is a copy that can be amended.
    ServiceSettlement::reportFailure(self, result, settlementQueries, [self](TradeResult told, bool succeeded) {
        self->tellRecordsSetAside(told);
        if (succeeded) {
            self->postSuccess(told);
        } else {
            self->postFailure(told);
        }
    });
}

}  // namespace pos
