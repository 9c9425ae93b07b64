/*
 * Runs a credit-card repayment from the card wait to the reported outcome, and can read the credit
 * card's number for the form beforehand. processReceiptSMS fills sendJson, keeps the service as
 * unsettled and then starts the MAC for the request; the reply enters through processDataRecv and
 * has its own MAC step before the disconnect. sendJson is the shared record, since completion and
 * failure both find the kept entry by the trace in it. An answer removes that entry, while a lost
 * answer starts a query that decides between success and failure.
 */
#include "trade/services/RepaymentTrade.h"

#include "core/TradeError.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/TradeFields.h"
#include "trade/services/CardNumberRead.h"
#include "trade/services/CreditRepaymentServerCode.h"
#include "trade/services/ServiceRequest.h"
#include "trade/services/ServiceResult.h"
#include "trade/services/ServiceSettlement.h"

namespace pos {

std::shared_ptr<RepaymentTrade> RepaymentTrade::make() { return std::shared_ptr<RepaymentTrade>(new RepaymentTrade()); }

RepaymentTrade::RepaymentTrade() {
    tradeType = kTradeType;
    transtype = "02";
}

// ---- the credit card's number ----

void RepaymentTrade::requestCreditCard() {
    reader = ReaderManager::sharedInstance();
    doRequestCreditCard();
}

void RepaymentTrade::doRequestCreditCard() {
    // The read's callbacks hold the trade through self, so it lives until the read has reported,
    // even if its creator lets go of it.
    auto self = std::static_pointer_cast<RepaymentTrade>(shared_from_this());
    CardNumberRead::run(
        deviceInfo, "请刷/插信用卡", [self](const std::string& text) { self->progressMessage(text); },
        [self](const std::string& number) {
            // The form is locked only when the block runs on the main queue, so a form that has
            // gone away by then gets no call.
            platform::DispatchQueue::main()->async([self, number] {
                if (auto form = self->requestCreditCardNODelegate.lock()) form->didRequestCreditCardNO(number);
            });
        },
        [self](const std::string& code) {
            platform::DispatchQueue::main()->async([self, code] {
                if (auto form = self->requestCreditCardNODelegate.lock())
                    form->faildRequestCreditCardNO(CardNumberRead::failureText(code));
            });
        });
}

// ---- the repayment ----

void RepaymentTrade::waittingCard() { waitForCard(kCardMaskStripe, amountInCents()); }

void RepaymentTrade::processReceiptSMS(const std::optional<std::string>& telephone) {
    // A bad amount ends the trade here, before a trace and batch are put in the request.
    if (!ServiceRequest::putPaidKeys(sendJson, telephone, cardType, businessCode, amount, location)) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    if (!putTraceAndBatch(sendJson)) return;
    TradeFields::put(sendJson, "account2", creditPan);
    if (!finishRequest()) return;
    // The kept entry is built from sendJson, so the trace must already be there; without one this
    // returns false and the trade fails. It must also come before calcToServerMAC: if the app dies
    // waiting for the answer, the next sign-in finds the service only through this entry.
    if (!ServiceSettlement::keepBeforeSend(*this)) {
        tradeFailed(kCodeNotKept);
        return;
    }
    calcToServerMAC();
}

void RepaymentTrade::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

void RepaymentTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    if (!acceptReply(mac)) return;
    disconnect();
}

void RepaymentTrade::processTradeComplete() {
    // Lets the kept entry go without looking at the return code, because a decline settles the
    // service as much as an approval does.
    ServiceSettlement::answered(*this);
    TradeResult result = ServiceResult::answered(sendJson, receiveJson, kTypeName, kTradeType,
                                                 *CreditRepaymentServerCode::sharedInstance());
    result.pan = pan;
    result.amount = amount;
    postSuccess(result);
}

void RepaymentTrade::processTradeFailed(const std::string& code) {
    TradeResult result = TradeFields::failed(code, kTypeName, kTradeType, TradeFields::integer(sendJson, "trace"));
    auto self = std::static_pointer_cast<RepaymentTrade>(shared_from_this());
    // A failure can still end as a success. If the request was sent and receiveJson has no
    // "return_code", the repayment query runs first, and a booked repayment comes back with code
    // "00" and succeeded true. The captured self keeps the trade alive until then.
    ServiceSettlement::reportFailure(self, result, settlementQueries, [self](const TradeResult& told, bool succeeded) {
        if (succeeded) {
            self->postSuccess(told);
        } else {
            self->postFailure(told);
        }
    });
}

}  // namespace pos
