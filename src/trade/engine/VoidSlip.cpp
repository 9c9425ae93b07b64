/*
 * Lays out the void and refund slip as a fixed sequence of print lines, built from the reply, the
 * request's trace, the signature and the feature code. Labels come before their values, and the
 * order of the pushes is the order of the lines. Nothing is printed or stored here: the caller
 * gets the list and passes it to the print step.
 */
#include "trade/engine/VoidSlip.h"

#include <cstdio>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "platform/foundation/AsciiCase.h"
#include "trade/engine/SaleSlip.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

KLC_PrintLineStu voidLabel(const char* text) { return KLC_PrintLineStu::make(0, 1, 0, 0, text); }
KLC_PrintLineStu voidValue(std::string text) { return KLC_PrintLineStu::make(0, 1, 1, 0, std::move(text)); }

// Pads both numbers with zeros to six digits, so 12 and 345 give "000012        000345"; larger
// ones keep all their digits. Two 32-bit numbers and the gap take at most 30 characters, which
// fits the buffer.
std::string voidBatchAndVoucher(int32_t batch, int32_t voucher) {
    char text[64];
    std::snprintf(text, sizeof text, "%06d        %06d", batch, voucher);
    return text;
}

}  // namespace

std::vector<KLC_PrintLineStu> VoidSlip::lines(const platform::Json& reply, const platform::Json& request,
                                              const std::optional<platform::Bytes>& signature,
                                              const std::optional<std::string>& featureCode) {
    const auto field = [&](const char* key) { return TradeFields::text(reply, key).value_or(""); };
    std::vector<KLC_PrintLineStu> lines;
    // The merchant's and the cardholder's headings are both in the one list, told apart by the
    // fourth argument, 1 and 2; all other lines have 0 there.
    lines.push_back(KLC_PrintLineStu::make(0, 1, 0, 1, "商户存根"));
    lines.push_back(KLC_PrintLineStu::make(0, 1, 0, 2, "持卡人存根"));
    lines.push_back(KLC_PrintLineStu::make(0, 0, 0, 0, "logo1"));
    lines.push_back(voidLabel("商户名(MERCHANT NAME):"));
    lines.push_back(voidValue(Algorithm::formatPrinterText(field("merchant_name"), SaleSlip::kMerchantNameWidth)));
    lines.push_back(voidLabel("商户编码(MERCHANT NO):"));
    lines.push_back(voidValue(field("merchant_id")));
    lines.push_back(voidLabel("终端编码(TERMINAL NO):   操作号(OPERATOR NO):"));
    // The operator number is a constant, so this line is not empty even when the reply has no
    // terminal.
    lines.push_back(voidValue(field("terminal_id") + "     " + SaleSlip::kOperatorNumber));
    lines.push_back(voidLabel("卡号(CARD NO):"));
    lines.push_back(voidValue(TradeFields::maskedCard(TradeFields::text(reply, "pan"))));
    lines.push_back(voidLabel("发卡机构(ISSUER):        收单机构(ACQUIRE):"));
    lines.push_back(voidValue(field("bank_name") + "     " + field("acq_bank_id")));
    lines.push_back(voidLabel("交易类别(TRANS TYPE):"));
    lines.push_back(voidValue(field("trans_name")));
    lines.push_back(voidLabel("日期/时间(DATE/TIME):"));
    lines.push_back(voidValue(SaleSlip::dateTimeText(field("host_date"), field("host_time"))));
    lines.push_back(voidLabel("有效期(EXP DATE):"));
    lines.push_back(voidValue(SaleSlip::expiryText(field("expire_date"))));
    lines.push_back(voidLabel("批次号(BATCH NO):        凭证号(VOUCHER NO):"));
    // A missing or unreadable number prints as "000000", because integer gives 0 for it.
    lines.push_back(voidValue(
        voidBatchAndVoucher(TradeFields::integer(reply, "lBatchNo"), TradeFields::integer(request, "trace"))));
    lines.push_back(voidLabel("参考号(REFER NO):"));
    lines.push_back(voidValue(field("RetriRefNum")));
    lines.push_back(voidLabel("金额(AMOUNT):"));
    // The amount is passed on as the JSON value, not as text through field, so its type is kept; a
    // missing key or a reply that is no object gives amountText an empty Json.
    const auto amount = reply.is_object() ? reply.find("amount") : reply.end();
    lines.push_back(
        KLC_PrintLineStu::make(0, 0, 1, 0, SaleSlip::amountText(amount != reply.end() ? *amount : platform::Json())));
    lines.push_back(KLC_PrintLineStu::make(0, 0, 0, 0, "持卡人签名(CARDHOLDER SIGNATURE):"));
    if (signature && !signature->empty()) {
        lines.push_back(KLC_PrintLineStu::make(2, 2, 0, 0, StringUtil::nsdata2HexStr(*signature)));
    } else {
        for (int i = 0; i < SaleSlip::kBlankSignatureLines; ++i)
            lines.push_back(KLC_PrintLineStu::make(0, 2, 0, 0, " "));
    }
    // Unlike the labelled values, this line is left out altogether when there is no code.
    if (featureCode && !featureCode->empty())
        lines.push_back(KLC_PrintLineStu::make(0, 2, 0, 0, platform::asciiUppercased(*featureCode)));
    lines.push_back(KLC_PrintLineStu::make(0, 0, 0, 0, "本人确认以上交易，同意将其记入本卡账户"));
    lines.push_back(KLC_PrintLineStu::make(0, 0, 0, 0, "I ACKNOWLEDGE SATISFATORY RECEIPT OF RELATIVE"));
    lines.push_back(KLC_PrintLineStu::make(0, 0, 0, 0, "GOODS SERVICES"));
    return lines;
}

}  // namespace pos
