#pragma once
// Digests (plain and folded MD5), yuan and cent conversions (read by AmountText), dates relative to today,
// splitting of date and time digits, masking of card and identity numbers, slip-text
// wrapping, the input validators of the service forms and the currency prefix.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Date.h"

namespace pos {

using platform::Bytes;

// Year, month and day of the device's calendar (the other fields stay 0).
using CalendarDay = platform::DateComponents;

class Algorithm {
public:
    // The 16-byte MD5 with byte i XOR byte i + 8: 8 bytes; std::nullopt for empty data.
    static std::optional<Bytes> calcMD5(const Bytes& data);
    static std::optional<Bytes> calcMD5WithString(std::string_view utf8);
    // The 16-byte MD5; std::nullopt for empty data.
    static std::optional<Bytes> calcStandardMD5(const Bytes& data);
    static std::optional<Bytes> calcStandardMD5WithString(std::string_view utf8);

    // "0.29" gives "29", "12" gives "1200" (no padding). Nothing for text that is no
    // amount (see AmountText::centsFromYuan): never a guessed or partial amount.
    [[nodiscard]] static std::optional<std::string> yuan2Cent(std::string_view yuan);
    // "1" gives "0.01", "123456" gives "1234.56"; nothing unless the text is 1 to 12 digits.
    [[nodiscard]] static std::optional<std::string> cent2Yuan(std::string_view cent);

    static CalendarDay todayCalendar();
    static CalendarDay afterTodayCalendar(int days);
    static CalendarDay beforeTodayCalendar(int days);

    // "20140506" with "/" gives "2014/05/06", "140506" gives "14/05/06"; std::nullopt for a
    // length outside 6..8.
    static std::optional<std::string> splitYearMonthDay(std::string_view date, std::string_view separator);
    // "0506" with "-" gives "05-06". A text shorter than 2 is returned unchanged.
    static std::string splitMonthAndDay(std::string_view text, std::string_view separator);
    // "123456" gives "12:34:56" (the separator argument is not used: ":" is inserted).
    static std::string splitTime(std::string_view text, std::string_view separator);

    // First 6 and last 4 characters kept, the rest "*"; std::nullopt outside 16..19.
    static std::optional<std::string> maskPan(std::string_view pan);
    // As maskPan for identity numbers of 15 or 18 characters.
    static std::optional<std::string> maskPersonID(std::string_view personId);

    // A line break after every width characters (UTF-16 units) while text follows; a width
    // below 1 returns the text unchanged.
    static std::string formatPrinterText(std::string_view text, int maxLineLength);

    static bool verifyPersonID(std::string_view text);
    static bool verifyPhone(std::string_view text);
    static bool verifyAmount(std::string_view text);
    static bool verifyCardNO(std::string_view text);
    static bool verifyName(const std::optional<std::string>& text);
    static bool verifyRemark(const std::optional<std::string>& text);
    static bool verifyHospitalName(const std::optional<std::string>& text);
    static bool verifyHospitalOrderBarCode(std::string_view text);

    // "￥ " followed by the amount text.
    static std::string addRMBPrefix(std::string_view amount);
    // Left-padded with "0" to 12 digits; std::nullopt unless the text is 1 to 12 digits.
    [[nodiscard]] static std::optional<std::string> formatBCDAmountFromCent(std::string_view cent);
    // The current date and time in the device's time zone, formatted with an ICU pattern.
    static std::string getTimeNowWithFormat(std::string_view format);
};

}  // namespace pos
