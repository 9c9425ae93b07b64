#pragma once
// The one reader of amount text: yuan with at most two decimals or whole cents, digits only,
// no sign, no blanks, no exponent and no grouping, at most twelve digits of cents.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

class AmountText {
public:
    // The widest amount: twelve digits of cents, as the BCD amount field holds them.
    static constexpr uint64_t kMaxCents = 999'999'999'999;
    static constexpr size_t kMaxCentDigits = 12;

    // "12" gives 1200, "0.29" gives 29, "1.5" gives 150. Nothing for an empty text, a sign,
    // a blank, a lone or trailing point, more than two decimals, any other character, or
    // more than kMaxCents.
    [[nodiscard]] static std::optional<uint64_t> centsFromYuan(std::string_view yuan);
    // One to twelve decimal digits ("000000012345" gives 12345); nothing otherwise.
    [[nodiscard]] static std::optional<uint64_t> centsFromCentText(std::string_view cents);
    // The yuan with two decimals: 1 gives "0.01", 123456 gives "1234.56".
    static std::string yuanText(uint64_t cents);
};

}  // namespace pos
