/*
 * Sends a phone top-up and reports its outcome. processReceiptSMS builds the request, has
 * ServiceSettlement keep it and only then starts the MAC step. An answer goes to
 * processTradeComplete, while a failure passes through ServiceSettlement before anything is
 * posted, since the money may have moved even though no answer came.
 */
#include "trade/services/TelephoneRechargeTrade.h"

#include "core/Algorithm.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/TradeFields.h"
#include "trade/services/ServiceResult.h"
#include "trade/services/ServiceSettlement.h"
#include "trade/services/TelephoneRecharge1ServerCode.h"

namespace pos {

std::shared_ptr<TelephoneRechargeTrade> TelephoneRechargeTrade::make() {
    return std::shared_ptr<TelephoneRechargeTrade>(new TelephoneRechargeTrade());
}

TelephoneRechargeTrade::TelephoneRechargeTrade() {
    tradeType = kTradeType;
    businessCode = kBusinessCode;
}

const ServerCode& TelephoneRechargeTrade::codeTable() const { return *TelephoneRecharge1ServerCode::sharedInstance(); }

void TelephoneRechargeTrade::waittingCard() {
    waitForCard(kCardMaskStripe, Algorithm::yuan2Cent(amount.value_or("")).value_or("0"));
}

void TelephoneRechargeTrade::processReceiptSMS(const std::optional<std::string>& telephone) {
    if (!fillRequest(telephone)) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    // telephoneNO is the number to top up, while the parameter is the one handed in at the receipt
    // step.
    TradeFields::put(sendJson, "telephone", telephoneNO);
    if (!finishRequest()) return;
    // A request that cannot be kept is not sent, as a lost answer could then not be settled.
    if (!ServiceSettlement::keepBeforeSend(*this)) {
        tradeFailed(kCodeNotKept);
        return;
    }
    calcToServerMAC();
}

void TelephoneRechargeTrade::processTradeComplete() {
    ServiceSettlement::answered(*this);
    TradeResult result = ServiceResult::answered(sendJson, receiveJson, kTypeName, tradeType, codeTable());
    result.pan = pan;
    result.amount = amount;
    if (result.returnCode == "00") {
        // The description is dereferenced unchecked, so ServiceResult::answered must supply one
        // for "00".
        result.resultDescription = *result.resultDescription + "\n账号:" +
                                   TradeFields::maskedCard(TradeFields::text(sendJson, "pan")) + "\n手机号:" +
                                   telephoneNO.value_or("") + "\n消费金额:" + amount.value_or("") + "元";
    }
    postSuccess(result);
}

void TelephoneRechargeTrade::processTradeFailed(const std::string& code) {
    TradeResult result = TradeFields::failed(code, kTypeName, tradeType, TradeFields::integer(sendJson, "trace"));
    // The callback holds a shared pointer, so the trade outlives the wait for the settlement.
    auto self = std::static_pointer_cast<TelephoneRechargeTrade>(shared_from_this());
    ServiceSettlement::reportFailure(self, result, settlementQueries, [self](const TradeResult& told, bool succeeded) {
        // A trade that failed here can still be posted as a success, if that is what the
        // settlement found.
        if (succeeded) {
            self->postSuccess(told);
        } else {
            self->postFailure(told);
        }
    });
}

}  // namespace pos
