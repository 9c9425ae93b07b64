/*
 * Turns quota text and fares into whole cents with integer arithmetic, so no amount passes through
 * floating point. offerFromQuota cuts the text in two and reads both halves with leadingCents;
 * payCents applies the resulting offer to a fare, and yuan writes cents back as text. No state is
 * kept between calls.
 */
#include "ui/trade/taxi/TexiFare.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/TextEncoding.h"

namespace pos {

namespace {

constexpr size_t kCashBackLength = 3;
constexpr int64_t kLargestYuan = 1'000'000'000'000;

bool isDigitChar(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int64_t TexiFare::leadingCents(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    int64_t yuan = 0;
    for (; i < text.size() && isDigitChar(text[i]); ++i) {
        // Once yuan reaches kLargestYuan further digits are read but dropped, which keeps yuan *
        // 100 within int64_t.
        if (yuan < kLargestYuan) yuan = yuan * 10 + (text[i] - '0');
    }
    int64_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int places = 0;
        for (; i < text.size() && isDigitChar(text[i]); ++i, ++places) {
            if (places < 2) fraction = fraction * 10 + (text[i] - '0');
            // The carry needs no special case: "0.995" makes fraction 99 + 1 = 100, so the result
            // is 100 cents.
            if (places == 2 && text[i] >= '5') fraction += 1;
        }
        if (places == 1) fraction *= 10;
    }
    const int64_t cents = yuan * 100 + fraction;
    return negative ? -cents : cents;
}

std::optional<TexiFare::Offer> TexiFare::offerFromQuota(const std::optional<std::string>& quota) {
    if (!quota) return std::nullopt;
    const std::u16string units = platform::TextEncoding::toUtf16(*quota);
    // Lengths count UTF-16 units, not bytes. "50010" splits into "50" and "010": threshold 5000,
    // cash-back 1000.
    if (units.size() < kCashBackLength + 1) return std::nullopt;
    const size_t split = units.size() - kCashBackLength;
    Offer offer;
    offer.thresholdCents = leadingCents(platform::TextEncoding::fromUtf16(units.substr(0, split)));
    offer.cashBackCents = leadingCents(platform::TextEncoding::fromUtf16(units.substr(split)));
    return offer;
}

int64_t TexiFare::payCents(int64_t fareCents, const std::optional<Offer>& offer) {
    // The threshold itself qualifies: with that offer 5000 pays 4000, while 4999 stays 4999.
    if (offer && fareCents >= offer->thresholdCents) return fareCents - offer->cashBackCents;
    return fareCents;
}

std::string TexiFare::yuan(int64_t cents) {
    const uint64_t magnitude = cents < 0 ? static_cast<uint64_t>(-cents) : static_cast<uint64_t>(cents);
    char text[48];
    // The sign is written separately because -5 cents has zero whole yuan, and "-0.05" would
    // otherwise lose its minus.
    std::snprintf(text, sizeof text, "%s%llu.%02llu", cents < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 100), static_cast<unsigned long long>(magnitude % 100));
    return text;
}

}  // namespace pos
