/*
 * Turns a decoded host reply and the sent request into the ordered print lines of one slip. The
 * longer lines overload walks the slip from top to bottom: small readers tolerate missing or oddly
 * typed values, formatters shape them, and builders wrap them in print lines. One predicate
 * decides for each reply-driven block whether it appears, so a label and its value are added
 * together or not at all. Nothing is stored between calls, and the order of the push_back calls is
 * the printed order.
 */
#include "trade/engine/SaleSlip.h"

#include <cstdio>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "platform/foundation/AsciiCase.h"

namespace pos {

namespace {

constexpr int32_t kTextLine = 0;
constexpr int32_t kImageLine = 2;
constexpr int32_t kLeft = 0;
constexpr int32_t kLabelAlign = 1;
constexpr int32_t kCentre = 2;
constexpr int32_t kSmall = 0;
constexpr int32_t kLarge = 1;
// The two copy titles carry these numbers in the fourth argument of make; every other line passes
// 0 there.
constexpr int32_t kMerchantCopy = 1;
constexpr int32_t kCardholderCopy = 2;

KLC_PrintLineStu label(std::string text) {
    return KLC_PrintLineStu::make(kTextLine, kLabelAlign, kSmall, 0, std::move(text));
}

KLC_PrintLineStu value(std::string text) {
    return KLC_PrintLineStu::make(kTextLine, kLabelAlign, kLarge, 0, std::move(text));
}

KLC_PrintLineStu plain(std::string text) {
    return KLC_PrintLineStu::make(kTextLine, kLeft, kSmall, 0, std::move(text));
}

// A key with a null value counts as present, so its label still prints. The object test comes
// first because a reply may be any JSON type.
bool has(const platform::Json& json, const char* key) { return json.is_object() && json.contains(key); }

// A reply value as the slip shows it: texts as they are, numbers as JSON writes them.
std::string textOf(const platform::Json& json, const char* key) {
    // An empty text for a missing key lets the slip ask for values unconditionally when every
    // label is wanted.
    if (!has(json, key)) return "";
    const auto& v = json.at(key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return v.dump();
}

// The leading decimal digits of a text, or a whole number as it is.
int64_t integerOf(const platform::Json& json, const char* key) {
    if (!has(json, key)) return 0;
    const auto& v = json.at(key);
    if (v.is_number_integer()) return v.get<int64_t>();
    int64_t result = 0;
    // A text such as "0012A7" gives 12; a value that is neither text nor whole number gives 0.
    for (char c : v.is_string() ? v.get<std::string>() : std::string()) {
        if (c < '0' || c > '9') break;
        // Stops before the next digit could overflow int64_t: up to this bound, result * 10 + 9
        // still fits. The digits read so far are returned.
        if (result > (INT64_MAX - 9) / 10) break;
        result = result * 10 + (c - '0');
    }
    return result;
}

std::string pair(const std::string& left, const std::string& right, const char* gap) { return left + gap + right; }

std::string batchAndVoucher(int64_t batch, int64_t voucher) {
    char text[64];
    // Batch 12 and voucher 345 print as "000012" and "000345" with 8 spaces between. Longer
    // numbers are not cut: two of at most 20 characters and the spaces need 48, which the buffer
    // holds.
    snprintf(text, sizeof text, "%06lld        %06lld", static_cast<long long>(batch), static_cast<long long>(voucher));
    return text;
}

void appendSignature(std::vector<KLC_PrintLineStu>& lines, const std::optional<platform::Bytes>& signature) {
    if (signature && !signature->empty()) {
        lines.push_back(KLC_PrintLineStu::make(kImageLine, kCentre, kSmall, 0, StringUtil::nsdata2HexStr(*signature)));
        return;
    }
    // Each line is a single space rather than an empty text, because the reader skips empty lines
    // and the room to sign would be lost.
    for (int i = 0; i < SaleSlip::kBlankSignatureLines; ++i)
        lines.push_back(KLC_PrintLineStu::make(kTextLine, kCentre, kSmall, 0, " "));
}

}  // namespace

std::string SaleSlip::amountText(const platform::Json& cents) {
    std::string digits;
    if (cents.is_string()) {
        digits = cents.get<std::string>();
    } else if (cents.is_number_unsigned() || (cents.is_number_integer() && cents.get<int64_t>() >= 0)) {
        // Only values of 0 or more get here, so reading them as unsigned also covers numbers above
        // INT64_MAX. 1234 becomes "1234" and then "RMB 12.34".
        digits = std::to_string(cents.get<uint64_t>());
    } else if (!cents.is_null()) {
        digits = cents.dump();
    }
    return "RMB " + Algorithm::cent2Yuan(digits).value_or(digits);
}

std::string SaleSlip::dateTimeText(const std::string& date, const std::string& time) {
    return Algorithm::splitYearMonthDay(date, "/").value_or(date) + " " + Algorithm::splitTime(time, ":");
}

std::string SaleSlip::expiryText(const std::string& expiry) {
    // Guards substr, which throws when its start lies past the end, as with a one-character text.
    // Characters after the fourth are dropped: "122731" gives "12/27".
    if (expiry.size() < 4) return expiry;
    return expiry.substr(0, 2) + "/" + expiry.substr(2, 2);
}

std::vector<KLC_PrintLineStu> SaleSlip::lines(const platform::Json& reply, const platform::Json& request,
                                              const std::optional<platform::Bytes>& signature,
                                              const std::optional<std::string>& featureCode) {
    return lines(reply, request, signature, featureCode, Layout{});
}

std::vector<KLC_PrintLineStu> SaleSlip::lines(const platform::Json& reply, const platform::Json& request,
                                              const std::optional<platform::Bytes>& signature,
                                              const std::optional<std::string>& featureCode, const Layout& layout) {
    // With everyLabel set, each block below that asks this runs even if its keys are absent, so
    // the value expressions must cope with missing keys.
    const auto shows = [&](bool present) { return layout.everyLabel || present; };
    std::vector<KLC_PrintLineStu> lines;
    lines.push_back(KLC_PrintLineStu::make(kTextLine, kLabelAlign, kSmall, kMerchantCopy, "商户存根"));
    lines.push_back(KLC_PrintLineStu::make(kTextLine, kLabelAlign, kSmall, kCardholderCopy, "持卡人存根"));
    lines.push_back(plain("logo1"));
    if (shows(has(reply, "merchant_name"))) {
        lines.push_back(label("商户名(MERCHANT NAME):"));
        lines.push_back(value(Algorithm::formatPrinterText(textOf(reply, "merchant_name"), kMerchantNameWidth)));
    }
    if (shows(has(reply, "merchant_id"))) {
        lines.push_back(label("商户编码(MERCHANT NO):"));
        lines.push_back(value(textOf(reply, "merchant_id")));
    }
    if (shows(has(reply, "terminal_id"))) {
        lines.push_back(label("终端编码(TERMINAL NO):   操作号(OPERATOR NO):"));
        lines.push_back(value(pair(textOf(reply, "terminal_id"), kOperatorNumber, "     ")));
    }
    if (shows(has(reply, "pan"))) {
        lines.push_back(label("卡号(CARD NO):"));
        // A number the mask does not fit leaves an empty value, which the reader skips.
        lines.push_back(value(Algorithm::maskPan(textOf(reply, "pan")).value_or("")));
    }
    // Both values share one line, so in the default layout a reply with just one of them prints
    // neither.
    if (shows(has(reply, "bank_name") && has(reply, "acq_bank_id"))) {
        lines.push_back(label("发卡机构(ISSUER):        收单机构(ACQUIRE):"));
        lines.push_back(value(pair(textOf(reply, "bank_name"), textOf(reply, "acq_bank_id"), "     ")));
    }
    if (shows(has(reply, "trans_name"))) {
        lines.push_back(label("交易类别(TRANS TYPE):"));
        lines.push_back(value(textOf(reply, "trans_name")));
    }
    if (shows(has(reply, "host_date") && has(reply, "host_time"))) {
        lines.push_back(label("日期/时间(DATE/TIME):"));
        lines.push_back(value(dateTimeText(textOf(reply, "host_date"), textOf(reply, "host_time"))));
    }
    if (shows(has(reply, "expire_date"))) {
        lines.push_back(label("有效期(EXP DATE):"));
        lines.push_back(value(expiryText(textOf(reply, "expire_date"))));
    }
    // Depends on the layout's order number alone, not on the reply or everyLabel.
    if (layout.orderNumber) {
        lines.push_back(label("订单号(ORDER NUMBER):"));
        lines.push_back(value(*layout.orderNumber));
    }
    if (shows(has(reply, "lBatchNo") && has(request, "trace"))) {
        lines.push_back(label("批次号(BATCH NO):        凭证号(VOUCHER NO):"));
        lines.push_back(value(batchAndVoucher(integerOf(reply, "lBatchNo"), integerOf(request, "trace"))));
    }
    if (shows(has(reply, "RetriRefNum"))) {
        lines.push_back(label("参考号(REFER NO):"));
        lines.push_back(value(textOf(reply, "RetriRefNum")));
    }
    if (shows(has(reply, "amount"))) {
        lines.push_back(label("金额(AMOUNT):"));
        // Reading the key directly would fail on a reply without it, which everyLabel lets
        // through; a null value takes its place.
        const platform::Json cents = has(reply, "amount") ? reply.at("amount") : platform::Json();
        lines.push_back(KLC_PrintLineStu::make(kTextLine, kLeft, kLarge, 0, amountText(cents)));
    }
    lines.push_back(plain("持卡人签名(CARDHOLDER SIGNATURE):"));
    appendSignature(lines, signature);
    // RequestEnvelope::featureCode gives lower-case digits and the slip shows upper case:
    // "1a2b3c4d" prints as "1A2B3C4D".
    if (featureCode && !featureCode->empty())
        lines.push_back(KLC_PrintLineStu::make(kTextLine, kCentre, kSmall, 0, platform::asciiUppercased(*featureCode)));
    lines.push_back(plain("本人确认以上交易，同意将其记入本卡账户"));
    lines.push_back(plain("I ACKNOWLEDGE SATISFATORY RECEIPT OF RELATIVE"));
    lines.push_back(plain("GOODS SERVICES"));
    return lines;
}

}  // namespace pos
