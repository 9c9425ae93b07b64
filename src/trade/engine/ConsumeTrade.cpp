/*
 * Takes a card payment from the choice of accepted card kinds to its final result. The answered
 * receipt prompt fills sendJson and starts the MAC of the request; the reply has its own MAC
 * calculated and goes on only once acceptReply passes it. Both JSON objects stay with the trade,
 * because the slip and the result are built from them afterwards. A decline by the host is posted
 * through postSuccess with the host's code, while postFailure serves trades that failed with a
 * code of their own.
 */
#include "trade/engine/ConsumeTrade.h"

#include "core/Algorithm.h"
#include "core/AmountText.h"
#include "platform/foundation/Log.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/SaleSlip.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

// The codes that ask for a reversal by themselves; for any other code the needReversal flag
// decides.
bool flagsReversal(const std::string& code) {
    return code == AbstractTrade::kCodeSend || code == AbstractTrade::kCodeReceive ||
           code == AbstractTrade::kCodeChipDeclined;
}

}  // namespace

std::shared_ptr<ConsumeTrade> ConsumeTrade::make() { return std::shared_ptr<ConsumeTrade>(new ConsumeTrade()); }

ConsumeTrade::ConsumeTrade() {
    tradeType = kTradeType;
    transtype = "02";
}

// ---- card ----

void ConsumeTrade::waittingCard() {
    const auto cents = AmountText::centsFromYuan(amount.value_or(""));
    const auto& config = readerInfo ? readerInfo->terminalConig : std::nullopt;
    // Contactless needs a readable amount within the limit and a reader configuration that reports
    // the feature. The limit is inclusive: 1000.00 yuan is 100000 cents and still passes, 1000.01
    // yuan does not. A missing amount or configuration falls back to stripe and chip and does not
    // fail the trade here.
    const bool contactless = cents && *cents <= kContactlessLimitCents && config && config->isSuportRF;
    waitForCard(contactless ? kCardKindsAll : kCardKindsStripeAndChip, amountInCents());
}

// ---- request ----

void ConsumeTrade::processReceiptSMS(const std::optional<std::string>& telephone) {
    if (!fillRequest(telephone)) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    if (!finishRequest()) return;
    log().log("sale request built, trace %d", TradeFields::integer(sendJson, "trace"));
    calcToServerMAC();
}

bool ConsumeTrade::fillRequest(const std::optional<std::string>& telephone) {
    // Checked before putTraceAndBatch, so an amount that cannot be sent uses up no trace number.
    const auto amountDigits = TradeFields::amountField(amount);
    if (!amountDigits) return false;
    TradeFields::put(sendJson, "sms_telephone", telephone);
    sendJson["EntryMode"] = cardType == kCardTypeChip ? "1000" : "0000";
    // The number is taken before anything is sent and never given back.
    if (!putTraceAndBatch(sendJson)) return false;
    TradeFields::put(sendJson, "business_code", businessCode);
    sendJson["amount"] = *amountDigits;
    sendJson["keyIndex"] = 0;
    sendJson["location"] = location;
    for (const char* key : {"lognitude", "macAlog", "magAlog", "moduleId", "old_trace", "old_trans_type", "pinAlog",
                            "pin_block", "posp_trace", "reserved_len"})
        sendJson[key] = 0;
    return true;
}

// ---- reply ----

void ConsumeTrade::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

void ConsumeTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    if (!acceptReply(mac)) return;
    log().log("sale reply %s", platform::Logger::excerpt(TradeFields::text(receiveJson, "return_code").value_or("(none)")).c_str());
    handOverIssuerData(true);
}

// ---- results ----

void ConsumeTrade::processTradeComplete() {
    // A reply without a return_code also compares unequal to the approval code, so it takes this
    // branch and prints no slip. Code 96 sets needVoid; other codes leave it false.
    if (TradeFields::text(receiveJson, "return_code") != kHostApproved) {
        TradeResult result = completedResult();
        result.needVoid = result.returnCode == kHostCodeUnknown;
        postSuccess(result);
        return;
    }
    const auto& config = readerInfo ? readerInfo->terminalConig : std::nullopt;
    if (config && config->isSuportPrinter) {
        printSlipThenSucceed();
    } else {
        processTradeCompleteInnerSuccess();
    }
}

void ConsumeTrade::printSlipThenSucceed() {
    // The strong reference keeps the trade alive until the print step has run or dropped its
    // completion.
    auto self = std::static_pointer_cast<ConsumeTrade>(shared_from_this());
    printSaleSlipWithCompleteBlock([self] { self->processTradeCompleteInnerSuccess(); });
}

void ConsumeTrade::printSaleSlipWithCompleteBlock(PrintCompletion completion) {
    runPrintStep(SaleSlip::lines(receiveJson, sendJson, compressData, featureCode), std::move(completion));
}

void ConsumeTrade::processTradeCompleteInnerSuccess() {
    TradeResult result = completedResult();
    result.needVoid = false;
    // Missing parts become empty text, so both lines are appended in any case. An amount of 12.50
    // ends the description with 消费金额:12.50元.
    const std::string masked = Algorithm::maskPan(TradeFields::text(sendJson, "pan").value_or("")).value_or("");
    result.resultDescription =
        result.resultDescription.value_or("") + "\n账号:" + masked + "\n消费金额:" + amount.value_or("") + "元";
    postSuccess(result);
}

// Shared by approvals and declines; needVoid is left to the callers here, which each set it for
// their own case.
TradeResult ConsumeTrade::completedResult() const {
    TradeResult result = TradeFields::answered(sendJson, receiveJson, kTypeName, tradeType);
    TradeFields::putIssuer(result, receiveJson);
    result.pan = pan;
    result.amount = amount;
    return result;
}

// A failure after the request went out may leave the host having booked the sale: it is
// flagged for reversal as well as the codes that say so themselves.
void ConsumeTrade::processTradeFailed(const std::string& code) {
    TradeResult result = TradeFields::failed(code, kTypeName, tradeType, TradeFields::integer(sendJson, "trace"));
    result.needVoid = flagsReversal(code) || needReversal;
    postFailure(result);
}

}  // namespace pos
