#pragma once
// The taxi fare in whole cents: the cash-back offer read from the operator's quota text (the
// fare threshold in yuan followed by three characters of cash-back in yuan), the amount the
// passenger pays, and their texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

class TexiFare {
public:
    struct Offer {
        int64_t thresholdCents = 0;
        int64_t cashBackCents = 0;
        bool operator==(const Offer&) const = default;
    };

    // Nothing when the text is missing or shorter than four characters.
    static std::optional<Offer> offerFromQuota(const std::optional<std::string>& quota);
    // The leading decimal number of a text in cents, rounded half up on the third decimal
    // ("50" gives 5000, "010" 1000, " 7.5x" 750); 0 when no number leads.
    static int64_t leadingCents(std::string_view text);
    // The fare less the cash-back when it reaches the threshold (may be 0 or less).
    static int64_t payCents(int64_t fareCents, const std::optional<Offer>& offer);
    // "%.2f" of the cents as yuan, with a minus sign below zero.
    static std::string yuan(int64_t cents);
};

}  // namespace pos
