/*
 * Takes an approved card payment through to a finished order: the order is filled from the request
 * and the reply, reported by the notice trade, printed when the terminal has a printer, and then
 * posted as the result. The steps share orderinfo, which fillOrder writes before the notice
 * starts; the slip and the result text later read the order number from it. A payment the host
 * does not approve skips these steps and is posted with the host's own code. A notice that fails
 * ends in processTradeFailed, which asks for the reversal.
 */
#include "trade/services/RazazUdoTrade.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/Algorithm.h"
#include "platform/foundation/Log.h"
#include "trade/engine/SaleSlip.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

// These codes ask for a reversal whatever needReversal says. kCodeOrderFailed is among them
// because the notice starts only after the host has approved, so the payment already stands when
// the notice fails.
bool failureReverses(const std::string& code) {
    return code == AbstractTrade::kCodeSend || code == AbstractTrade::kCodeReceive ||
           code == AbstractTrade::kCodeChipDeclined || code == RazazUdoTrade::kCodeOrderFailed;
}

}  // namespace

std::shared_ptr<RazazUdoTrade> RazazUdoTrade::make() { return std::shared_ptr<RazazUdoTrade>(new RazazUdoTrade()); }

RazazUdoTrade::RazazUdoTrade() : ordernotify(OrderNotifyTrade::make()) {
    tradeType = kTradeType;
    transtype = "02";
    businessCode = "3400000011";
}

// The hundredths come before the seconds, and the seconds are padded to three digits: at
// 07:08:09.450 the time part reads "070845009", then the trace follows. Each call reads the clock
// again, so a second call for the same payment would normally give another number.
std::string RazazUdoTrade::orderNumber(const std::string& pospTrace) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto hundredths =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
    char text[80];  // room for any int the format could be given
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, static_cast<int>(hundredths), local.tm_sec);
    return "i" + std::string(text) + pospTrace;
}

void RazazUdoTrade::waittingCard() {
    waitForCard(kCardKindsStripeAndChip, amountInCents());
}

TradeResult RazazUdoTrade::answeredResult() const {
    TradeResult result = TradeFields::answered(sendJson, receiveJson, kTypeName, kTradeType);
    TradeFields::putIssuer(result, receiveJson);
    result.pan = pan;
    result.amount = amount;
    return result;
}

// An answer without approval, or without any "return_code", is still posted through postSuccess,
// so the receiver must look at returnCode. It asks for a reversal only when the code is
// kHostCodeUnknown.
void RazazUdoTrade::processTradeComplete() {
    if (TradeFields::text(receiveJson, "return_code") != kHostApproved) {
        TradeResult result = answeredResult();
        result.needVoid = result.returnCode == kHostCodeUnknown;
        postSuccess(result);
        return;
    }
    // Without readerInfo or its configuration the trade goes on as if there were no printer: the
    // notice is sent and no slip is printed.
    const auto& config = readerInfo ? readerInfo->terminalConig : std::nullopt;
    auto self = std::static_pointer_cast<RazazUdoTrade>(shared_from_this());
    if (config && config->isSuportPrinter) {
        // The notice must come before the slip: it fills the order number the slip prints, and its
        // failure must stop the slip and the success.
        processOrderNotifyWithCompleteBlock([self] {
            self->printSaleSlipWithCompleteBlock([self] { self->processTradeCompleteInnerSuccess(); });
        });
    } else {
        processOrderNotifyWithCompleteBlock([self] { self->processTradeCompleteInnerSuccess(); });
    }
}

void RazazUdoTrade::fillOrder() {
    const auto reply = [&](const char* key) { return TradeFields::text(receiveJson, key); };
    const auto request = [&](const char* key) { return TradeFields::text(sendJson, key); };
    orderinfo.terminal_id = reply("terminal_id");
    orderinfo.merchant_id = reply("merchant_id");
    // A reply without a trace leaves the number ending after its time part.
    orderinfo.order_no = orderNumber(reply("posp_trace").value_or(""));
    orderinfo.order_type = "2502";
    auto& extra = orderinfo.addtnl_data;
    extra.sale_man_name = clientName;
    extra.custom_name = consumerName;
    // codeNum goes into exactly one of two fields: invoiceNum when codeType is kInvoiceCodeType,
    // sample_codes for any other type, with the other field left empty.
    const bool invoice = codeType == kInvoiceCodeType;
    extra.sample_codes = invoice ? std::nullopt : std::optional<std::string>(codeNum);
    extra.invoiceNum = invoice ? std::optional<std::string>(codeNum) : std::nullopt;
    extra.hospital_name = hosName;
    auto& pay = orderinfo.pay_info;
    pay.term_ssn = std::to_string(TradeFields::integer(sendJson, "trace"));
    pay.trans_code = "1011";
    pay.currcy_code = "156";
    pay.terminal_id = reply("terminal_id");
    pay.trans_datetime = reply("host_date").value_or("") + reply("host_time").value_or("");
    pay.ins_id_cd = reply("acq_bank_id");
    pay.trans_amt = request("amount");
    pay.card_no = request("pan");
    pay.merchant_id = reply("merchant_id");
    pay.bank_code = reply("bank_id");
    pay.batch_no = request("lBatchNo");
    pay.reference = reply("RetriRefNum");
}

// The notice runs on this trade's reader and host; its failure, or any answer but "00",
// fails the payment.
void RazazUdoTrade::processOrderNotifyWithCompleteBlock(PrintCompletion completion) {
    // The order must be filled before it is copied into the notice; a later change to orderinfo
    // would not reach the copy.
    fillOrder();
    auto self = std::static_pointer_cast<RazazUdoTrade>(shared_from_this());
    ordernotify->orderinfo = orderinfo;
    ordernotify->reader = reader;
    ordernotify->ip = ip;
    ordernotify->port = port;
    ordernotify->certificate = certificate;
    ordernotify->source = receiveJson;
    ordernotify->pan = pan;
    ordernotify->hardSN = TradeFields::text(sendJson, "psam_no");
    ordernotify->paymentTrace = TradeFields::integer(sendJson, "trace");
    ordernotify->onTradeProgress = [](const std::string& text) { log().log("message:%s", platform::Logger::excerpt(text).c_str()); };
    // Each callback lets go of both once it runs (the running one is a copy): they hold this
    // trade, which holds the notice.
    ordernotify->onTradeFailed = [self](const TradeResult&) {
        self->releaseNotice();
        self->processTradeFailed(kCodeOrderFailed);
    };
    ordernotify->onTradeSuccess = [self, completion](const TradeResult& result) {
        self->releaseNotice();
        // The notice's onTradeSuccess only means that an answer came, so its code is checked
        // before the completion runs.
        if (result.returnCode == kHostApproved) {
            completion();
        } else {
            self->processTradeFailed(kCodeOrderFailed);
        }
    };
    ordernotify->start();
}

// Both callbacks are cleared together because each holds this trade; one left behind would keep
// the trade and its notice alive. The progress callback captures nothing and can stay.
void RazazUdoTrade::releaseNotice() {
    ordernotify->onTradeFailed = nullptr;
    ordernotify->onTradeSuccess = nullptr;
}

void RazazUdoTrade::processTradeCompleteInnerSuccess() {
    TradeResult result = answeredResult();
    result.needVoid = false;
    result.resultDescription = result.resultDescription.value_or("") + "\n账号:" +
                               Algorithm::maskPan(TradeFields::text(sendJson, "pan").value_or("")).value_or("") +
                               "\n订单号:" + orderinfo.order_no.value_or("") + "\n订单金额:" + amount.value_or("") + "元";
    postSuccess(result);
}

// needReversal adds to the fixed codes: a code outside failureReverses still asks for a reversal
// when that flag is set.
void RazazUdoTrade::processTradeFailed(const std::string& code) {
    TradeResult result = TradeFields::failed(code, kTypeName, kTradeType, TradeFields::integer(sendJson, "trace"));
    result.needVoid = failureReverses(code) || needReversal;
    postFailure(result);
}

std::vector<KLC_PrintLineStu> RazazUdoTrade::slipLines(const platform::Json& reply, const platform::Json& request,
                                                       const std::optional<platform::Bytes>& signature,
                                                       const std::optional<std::string>& featureCode,
                                                       const std::optional<std::string>& orderNo) {
    return SaleSlip::lines(reply, request, signature, featureCode, {.everyLabel = true, .orderNumber = orderNo});
}

void RazazUdoTrade::printSaleSlipWithCompleteBlock(PrintCompletion completion) {
    runPrintStep(slipLines(receiveJson, sendJson, compressData, featureCode, orderinfo.order_no), std::move(completion));
}

}  // namespace pos
