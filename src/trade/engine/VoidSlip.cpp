#include "trade/engine/VoidSlip.h"

#include <cstdio>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "trade/engine/SaleSlip.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

KLC_PrintLineStu line(int32_t type, int32_t ailg, int32_t zoom, int32_t position, std::string text) {
    KLC_PrintLineStu printed;
    printed.type = type;
    printed.ailg = ailg;
    printed.zoom = zoom;
    printed.position = position;
    printed.text = std::move(text);
    return printed;
}

KLC_PrintLineStu label(const char* text) { return line(0, 1, 0, 0, text); }
KLC_PrintLineStu value(std::string text) { return line(0, 1, 1, 0, std::move(text)); }

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string batchAndVoucher(int32_t batch, int32_t voucher) {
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
    lines.push_back(line(0, 1, 0, 1, "商户存根"));
    lines.push_back(line(0, 1, 0, 2, "持卡人存根"));
    lines.push_back(line(0, 0, 0, 0, "logo1"));
    lines.push_back(label("商户名(MERCHANT NAME):"));
    lines.push_back(value(Algorithm::formatPrinterText(field("merchant_name"), SaleSlip::kMerchantNameWidth)));
    lines.push_back(label("商户编码(MERCHANT NO):"));
    lines.push_back(value(field("merchant_id")));
    lines.push_back(label("终端编码(TERMINAL NO):   操作号(OPERATOR NO):"));
    lines.push_back(value(field("terminal_id") + "     " + SaleSlip::kOperatorNumber));
    lines.push_back(label("卡号(CARD NO):"));
    lines.push_back(value(TradeFields::maskedCard(TradeFields::text(reply, "pan"))));
    lines.push_back(label("发卡机构(ISSUER):        收单机构(ACQUIRE):"));
    lines.push_back(value(field("bank_name") + "     " + field("acq_bank_id")));
    lines.push_back(label("交易类别(TRANS TYPE):"));
    lines.push_back(value(field("trans_name")));
    lines.push_back(label("日期/时间(DATE/TIME):"));
    lines.push_back(value(SaleSlip::dateTimeText(field("host_date"), field("host_time"))));
    lines.push_back(label("有效期(EXP DATE):"));
    lines.push_back(value(SaleSlip::expiryText(field("expire_date"))));
    lines.push_back(label("批次号(BATCH NO):        凭证号(VOUCHER NO):"));
    lines.push_back(
        value(batchAndVoucher(TradeFields::integer(reply, "lBatchNo"), TradeFields::integer(request, "trace"))));
    lines.push_back(label("参考号(REFER NO):"));
    lines.push_back(value(field("RetriRefNum")));
    lines.push_back(label("金额(AMOUNT):"));
    const auto amount = reply.is_object() ? reply.find("amount") : reply.end();
    lines.push_back(line(0, 0, 1, 0, SaleSlip::amountText(amount != reply.end() ? *amount : platform::Json())));
    lines.push_back(line(0, 0, 0, 0, "持卡人签名(CARDHOLDER SIGNATURE):"));
    if (signature && !signature->empty()) {
        lines.push_back(line(2, 2, 0, 0, StringUtil::nsdata2HexStr(*signature)));
    } else {
        for (int i = 0; i < SaleSlip::kBlankSignatureLines; ++i) lines.push_back(line(0, 2, 0, 0, " "));
    }
    if (featureCode && !featureCode->empty()) lines.push_back(line(0, 2, 0, 0, upper(*featureCode)));
    lines.push_back(line(0, 0, 0, 0, "本人确认以上交易，同意将其记入本卡账户"));
    lines.push_back(line(0, 0, 0, 0, "I ACKNOWLEDGE SATISFATORY RECEIPT OF RELATIVE"));
    lines.push_back(line(0, 0, 0, 0, "GOODS SERVICES"));
    return lines;
}

}  // namespace pos
