/*
 * Builds the duplicate slip of a past trade as a list of print lines and sends it through the base
 * class's print step. Control starts when the device information arrives: a reader with a printer
 * goes on to printing, and the end of printing completes the trade. A missing printer, a failed
 * print and a cancelled paper prompt all end in tradeFailed with a code, which processTradeFailed
 * turns into a text for the result. reprinterInfo must be set before the device information
 * arrives, because the lines are built from it at that point.
 */
#include "trade/engine/PrintInfoTrade.h"

#include <algorithm>
#include <cstdio>

#include "core/Algorithm.h"
#include "core/AmountText.h"
#include "core/TradeError.h"
#include "platform/foundation/UserDefaults.h"
#include "trade/engine/SaleSlip.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

// The first argument of make is fixed to 0 here, so the callers choose only the other values of a
// line.
KLC_PrintLineStu reprintLine(int32_t ailg, int32_t zoom, int32_t position, std::string text) {
    return KLC_PrintLineStu::make(0, ailg, zoom, position, std::move(text));
}

// Label and value become two lines of their own: the label with zoom 0, the value below it with
// zoom 1.
void reprintPair(std::vector<KLC_PrintLineStu>& lines, const char* label, std::string value) {
    lines.push_back(reprintLine(1, 0, 0, label));
    lines.push_back(reprintLine(1, 1, 0, std::move(value)));
}

// The record's yuan read as decimal text, so that no amount is rounded; a text that is no
// amount is printed as it came.
std::string amountText(const std::string& yuan) {
    const auto cents = AmountText::centsFromYuan(yuan);
    return "RMB " + (cents ? AmountText::yuanText(*cents) : yuan);
}

// Both texts are read as numbers and padded again, so "12" and "345" print as "000012
// 000345". Two ints of at most 11 characters and the eight spaces need 30 characters, which the
// buffer holds.
std::string reprintBatchAndVoucher(const std::string& batch, const std::string& voucher) {
    char text[64];
    std::snprintf(text, sizeof text, "%06d        %06d", TradeFields::integer(batch), TradeFields::integer(voucher));
    return text;
}

}  // namespace

// The constructor is protected, so std::make_shared could not reach it.
std::shared_ptr<PrintInfoTrade> PrintInfoTrade::make() { return std::shared_ptr<PrintInfoTrade>(new PrintInfoTrade()); }

void PrintInfoTrade::processGetDeviceInfo(const KLC_DeviceInfo& info) {
    readerInfo = info;
    // A reader that sends no terminal configuration counts as one without a printer.
    if (!info.terminalConig || !info.terminalConig->isSuportPrinter) {
        tradeFailed(kCodeNoPrinter);
        return;
    }
    // The completion owns the trade, so it stays alive until the print step has run or dropped it.
    auto self = std::static_pointer_cast<PrintInfoTrade>(shared_from_this());
    printSaleSlipWithCompleteBlock([self] { self->tradeCompleted(); });
}

void PrintInfoTrade::printSaleSlipWithCompleteBlock(PrintCompletion completion) {
    // Without a record an empty one is used: the slip then has its fixed lines and, if stored, the
    // merchant name.
    runPrintStep(lines(reprinterInfo.value_or(PrintInfo{}), platform::UserDefaults::standard().string("merchant_name")),
                 std::move(completion));
}

// A field the record lacks leaves out its label as well as its value, so no label stands alone.
std::vector<KLC_PrintLineStu> PrintInfoTrade::lines(const PrintInfo& info,
                                                    const std::optional<std::string>& merchantName) {
    std::vector<KLC_PrintLineStu> lines;
    lines.push_back(reprintLine(1, 0, 1, "商户存根"));
    lines.push_back(reprintLine(1, 0, 2, "持卡人存根"));
    lines.push_back(reprintLine(0, 0, 0, "logo1"));
    if (merchantName)
        reprintPair(
            lines, "商户名(MERCHANT NAME):", Algorithm::formatPrinterText(*merchantName, SaleSlip::kMerchantNameWidth));
    if (info.mchtCd) reprintPair(lines, "商户编码(MERCHANT NO):", *info.mchtCd);
    if (info.termCd)
        reprintPair(
            lines, "终端编码(TERMINAL NO):   操作号(OPERATOR NO):", *info.termCd + "     " + SaleSlip::kOperatorNumber);
    if (info.pan) reprintPair(lines, "卡号(CARD NO):", TradeFields::maskedCard(info.pan));
    // Two values that share one line need both fields; if either is missing, the whole pair is
    // left out.
    if (info.bankName && info.acqInsIdCd)
        reprintPair(lines, "发卡机构(ISSUER):        收单机构(ACQUIRE):", *info.bankName + "     " + *info.acqInsIdCd);
    if (info.transType) reprintPair(lines, "交易类别(TRANS TYPE):", *info.transType);
    if (info.transDate && info.transTime) {
        std::string date = *info.transDate;
        // A date such as 2024-05-06 is printed as 2024/05/06.
        std::replace(date.begin(), date.end(), '-', '/');
        reprintPair(lines, "日期/时间(DATE/TIME):", date + " " + *info.transTime);
    }
    if (info.partno && info.transNo)
        reprintPair(
            lines, "批次号(BATCH NO):        凭证号(VOUCHER NO):", reprintBatchAndVoucher(*info.partno, *info.transNo));
    if (info.sysTraceNum) reprintPair(lines, "参考号(REFER NO):", *info.sysTraceNum);
    if (info.amount) {
        // The amount is not added with reprintPair because its value line takes 0 as first
        // argument, where reprintPair passes 1.
        lines.push_back(reprintLine(1, 0, 0, "金额(AMOUNT):"));
        lines.push_back(reprintLine(0, 1, 0, amountText(*info.amount)));
    }
    lines.push_back(reprintLine(0, 0, 0, "重打印凭证(DUPLICATED)"));
    lines.push_back(reprintLine(0, 0, 0, "持卡人签名(CARDHOLDER SIGNATURE):"));
    for (int i = 0; i < SaleSlip::kBlankSignatureLines; ++i) lines.push_back(reprintLine(2, 0, 0, " "));
    lines.push_back(reprintLine(0, 0, 0, "本人确认以上交易，同意将其记入本卡账户"));
    lines.push_back(reprintLine(0, 0, 0, "I ACKNOWLEDGE SATISFATORY RECEIPT OF RELATIVE"));
    lines.push_back(reprintLine(0, 0, 0, "GOODS SERVICES"));
    return lines;
}

// The printer answered NO ("FFFF") or failed with a code other than paper out (that code).
void PrintInfoTrade::processPrintFailed(const std::string& code, const PrintCompletion&) {
    // The completion is left uncalled, since calling it would report the failed print as a
    // completed trade.
    tradeFailed(code.empty() ? kCodePrintFailed : code);
}

void PrintInfoTrade::cancelPutPaper() { tradeFailed(kCodeCancelled); }

void PrintInfoTrade::processTradeComplete() { postSuccess(TradeResult{}); }

void PrintInfoTrade::processTradeFailed(const std::string& code) {
    TradeResult result;
    result.resultDescription = TradeError::getTradeErrorDesc(code);
    result.returnCode = code;
    postFailure(result);
}

}  // namespace pos
