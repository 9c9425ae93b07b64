/*
 * Builds the void request, takes in the answer and reports the outcome, with virtual hooks for
 * what the refund does differently. The answer to the receipt prompt completes sendJson and starts
 * its MAC; a received reply has its MAC computed in turn and, once accepted, goes on with its
 * issuer data. Completion then splits on the host's code, while other failures end in
 * processTradeFailed; both paths set needVoid when a reversal is wanted.
 */
#include "trade/engine/VOIDTrade.h"

#include "trade/engine/TradeFields.h"
#include "trade/engine/VoidSlip.h"

namespace pos {

// The protected constructor rules out make_shared; the trade must be owned by a shared_ptr because
// printing calls shared_from_this.
std::shared_ptr<VOIDTrade> VOIDTrade::make() { return std::shared_ptr<VOIDTrade>(new VOIDTrade()); }

VOIDTrade::VOIDTrade() {
    tradeType = kTradeType;
    transtype = "02";
}

const char* VOIDTrade::typeName() const { return "消费撤销"; }

const char* VOIDTrade::amountLabel() const { return "撤销金额:"; }

// A failure after the request went out (send, receive, a reply that cannot be read) may
// leave the host having voided the sale; so may a chip that refuses the host's approval.
bool VOIDTrade::failureNeedsReversal(const std::string& code) const {
    return code == kCodeSend || code == kCodeReceive || code == kCodeChipDeclined || needReversal;
}

bool VOIDTrade::declineNeedsReversal(const std::string& code) const { return code == kHostCodeUnknown; }

// ---- request ----

void VOIDTrade::processReceiptSMS(const std::optional<std::string>& telephone) {
    TradeFields::put(sendJson, "sms_telephone", telephone);
    sendJson["EntryMode"] = cardType == kCardTypeChip ? "1000" : "0000";
    // Without a trace the request stops here, before any MAC is asked for.
    if (!putTraceAndBatch(sendJson)) return;
    TradeFields::put(sendJson, "business_code", businessCode);
    TradeFields::put(sendJson, "amount", TradeFields::amountField(amount));
    sendJson["keyIndex"] = 0;
    sendJson["location"] = location;
    for (const char* key : {"lognitude", "macAlog", "magAlog", "moduleId"}) sendJson[key] = 0;
    sendJson["old_trace"] = oldTrace;
    TradeFields::put(sendJson, "OldRetriRefNum", oldRetriRefNum);
    for (const char* key : {"pinAlog", "pin_block", "posp_trace", "reserved_len"}) sendJson[key] = 0;
    if (finishRequest()) calcToServerMAC();
}

// ---- reply ----

void VOIDTrade::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

// A chip reply without issuer data ends the chip flow without a completion.
void VOIDTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    if (!acceptReply(mac)) return;
    handOverIssuerData(false);
}

// ---- results ----

void VOIDTrade::processTradeComplete() {
    const auto code = TradeFields::text(receiveJson, "return_code");
    // A missing code compares unequal to "00" and takes this branch too. A decline is also posted
    // through postSuccess, as the host did answer; the code in the result tells it from an
    // approval.
    if (code != kHostApproved) {
        TradeResult result = answeredResult();
        result.needVoid = declineNeedsReversal(code.value_or(""));
        postSuccess(result);
        return;
    }
    // Reader details may be missing, so each pointer is tested before the next is followed;
    // without a known printer the approval is reported at once.
    if (readerInfo && readerInfo->terminalConig && readerInfo->terminalConig->isSuportPrinter) {
        printSlipThenSucceed();
    } else {
        processTradeCompleteInnerSuccess();
    }
}

void VOIDTrade::processTradeCompleteInnerSuccess() {
    TradeResult result = answeredResult();
    result.resultDescription = result.resultDescription.value_or("") +
                               "\n账号:" + TradeFields::maskedCard(TradeFields::text(sendJson, "pan")) + "\n" +
                               amountLabel() + amount.value_or("") + "元";
    postSuccess(result);
}

TradeResult VOIDTrade::answeredResult() const {
    TradeResult result = TradeFields::answered(sendJson, receiveJson, typeName(), tradeType);
    TradeFields::putIssuer(result, receiveJson);
    result.pan = pan;
    result.oldTraceNumber = std::to_string(oldTrace);
    result.amount = amount;
    return result;
}

void VOIDTrade::processTradeFailed(const std::string& code) {
    // The trace reads as 0 when the trade failed before one was put in the request.
    TradeResult result = TradeFields::failed(code, typeName(), tradeType, TradeFields::integer(sendJson, "trace"));
    result.needVoid = failureNeedsReversal(code);
    postFailure(result);
}

// ---- slip ----

void VOIDTrade::printSlipThenSucceed() {
    // The captured pointer keeps the trade alive for as long as the print step holds the
    // completion.
    auto self = std::static_pointer_cast<VOIDTrade>(shared_from_this());
    printSaleSlipWithCompleteBlock([self] { self->processTradeCompleteInnerSuccess(); });
}

void VOIDTrade::printSaleSlipWithCompleteBlock(PrintCompletion completion) {
    runPrintStep(VoidSlip::lines(receiveJson, sendJson, compressData, featureCode), std::move(completion));
}

}  // namespace pos
