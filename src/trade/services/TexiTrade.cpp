#include "trade/services/TexiTrade.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/AmountText.h"
#include "trade/engine/RequestEnvelope.h"

namespace pos {

std::shared_ptr<TexiTrade> TexiTrade::make() { return std::shared_ptr<TexiTrade>(new TexiTrade()); }

namespace {

bool isAmountDigit(char c) { return c >= '0' && c <= '9'; }

size_t skipAmountDigits(std::string_view text, size_t at) {
    while (at < text.size() && isAmountDigit(text[at])) ++at;
    return at;
}

// The length of the decimal number `text` starts with: digits, a point and decimals, an
// exponent (only when digits follow its letter and sign); 0 when it starts with none.
size_t leadingNumberLength(std::string_view text) {
    const size_t whole = skipAmountDigits(text, 0);
    size_t end = whole;
    if (end < text.size() && text[end] == '.') end = skipAmountDigits(text, end + 1);
    if (end == 0 || (whole == 0 && end == 1)) return 0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t digits = end + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
        const size_t exponentEnd = skipAmountDigits(text, digits);
        if (exponentEnd > digits) end = exponentEnd;
    }
    return end;
}

// The yuan value of the text's leading number, 0 when none leads; nothing when the number is
// beyond what a double holds.
std::optional<double> leadingYuan(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::string_view number = text.substr(at, leadingNumberLength(text.substr(at)));
    double value = 0;
    if (!number.empty() && std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc())
        return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

std::optional<std::string> TexiTrade::additionalCents(const std::string& yuan) {
    const auto value = leadingYuan(yuan);
    if (!value) return std::nullopt;
    double cents = std::nearbyint(*value * 100);
    if (cents == 0) cents = 0;  // no "-0"
    if (!(cents >= 0 && cents <= static_cast<double>(AmountText::kMaxCents))) return std::nullopt;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%012.0f", cents);
    return std::string(digits);
}

void TexiTrade::waittingCard() {
    waitForCard(kCardKindsStripeAndChip, amountInCents());
}

void TexiTrade::requestSignature() { processReceiptSMS(std::nullopt); }

void TexiTrade::processReceiptSMS(const std::optional<std::string>& telephone) {
    const auto cents = additionalCents(addi_amount);
    if (!cents) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    sendJson["addi_amount"] = *cents;
    ConsumeTrade::processReceiptSMS(telephone);
}

}  // namespace pos
