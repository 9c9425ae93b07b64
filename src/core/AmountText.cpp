#include "core/AmountText.h"

namespace pos {

namespace {

bool allDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The digits as a number; the caller has bounded their count so nothing overflows.
uint64_t valueOf(std::string_view digits) {
    uint64_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
}

// Leading zeros do not count towards the width: "000000012345" is a twelve-digit field.
std::string_view withoutLeadingZeros(std::string_view digits) {
    size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

}  // namespace

std::optional<uint64_t> AmountText::centsFromYuan(std::string_view yuan) {
    size_t point = yuan.find('.');
    std::string_view whole = yuan.substr(0, point);
    std::string_view decimals = point == std::string_view::npos ? std::string_view{} : yuan.substr(point + 1);
    if (whole.empty() || !allDigits(whole)) return std::nullopt;
    if (point != std::string_view::npos && (decimals.empty() || decimals.size() > 2 || !allDigits(decimals))) {
        return std::nullopt;
    }
    // Ten digits of yuan and two of cents fill the twelve digits exactly.
    std::string_view significant = withoutLeadingZeros(whole);
    if (significant.size() > kMaxCentDigits - 2) return std::nullopt;
    return valueOf(significant) * 100 + valueOf(decimals) * (decimals.size() == 1 ? 10 : 1);
}

std::optional<uint64_t> AmountText::centsFromCentText(std::string_view cents) {
    if (cents.empty() || cents.size() > kMaxCentDigits || !allDigits(cents)) return std::nullopt;
    return valueOf(cents);
}

std::string AmountText::yuanText(uint64_t cents) {
    std::string fraction = std::to_string(cents % 100);
    if (fraction.size() < 2) fraction.insert(0, 1, '0');
    return std::to_string(cents / 100) + "." + fraction;
}

}  // namespace pos
