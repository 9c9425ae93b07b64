/*
 * Checks, converts, splits, masks, wraps and hashes short texts, keeping no state between calls.
 * Edits by position turn UTF-8 into UTF-16, cut or insert there and turn it back, so indexes and
 * lengths count units, not bytes. Amounts pass through AmountText as whole cents, so no fraction
 * is ever rounded. Input that does not fit yields std::nullopt, false or the unchanged text,
 * depending on the function, so a caller has to know which of these to look for.
 */
#include "core/Algorithm.h"

#include <algorithm>

#include "core/AmountText.h"
#include "core/ICURegex/ICURegex.h"
#include "core/StringUtil.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

namespace {

using platform::TextEncoding;

// Empty data has no digest here, although MD5 defines one; the digest functions below pass this
// std::nullopt on.
std::optional<Bytes> md5(const Bytes& data) {
    if (data.empty()) return std::nullopt;
    const platform::MD5::Digest digest = platform::MD5::digest(data);
    return Bytes(digest.begin(), digest.end());
}

// Copies only the date fields, so the time of day stays out of the result.
CalendarDay dayOf(const platform::Date& date) {
    platform::DateComponents all = date.components();
    CalendarDay day;
    day.year = all.year;
    day.month = all.month;
    day.day = all.day;
    return day;
}

// Noon of today moved by whole days: a shift of daylight saving time never changes the day.
CalendarDay dayFromToday(int days) {
    platform::DateComponents noon = platform::Date::now().components();
    noon.hour = 12;
    noon.minute = 0;
    noon.second = 0;
    // If the components form no date, the present moment is used, without the margin that noon
    // gives.
    auto today = platform::Date::fromComponents(noon).value_or(platform::Date::now());
    return dayOf(today.addingSeconds(86400.0 * days));
}

// An index past the end leaves the text as it is, where std::u16string::insert would throw; an
// index equal to the length appends.
std::u16string insertAt(std::u16string text, size_t index, const std::u16string& separator) {
    if (index <= text.size()) text.insert(index, separator);
    return text;
}

// lengthAccepted has to refuse fewer than 10 units, or the unsigned size() - 10 would wrap. 16
// units give 6 kept, 6 stars and 4 kept; 15 units give 5 stars.
std::optional<std::string> mask(std::string_view text, bool (*lengthAccepted)(size_t)) {
    std::u16string units = TextEncoding::toUtf16(text);
    if (!lengthAccepted(units.size())) return std::nullopt;
    std::u16string masked = units.substr(0, 6) + std::u16string(units.size() - 10, u'*') + units.substr(units.size() - 4);
    return TextEncoding::fromUtf16(masked);
}

bool notEmpty(const std::optional<std::string>& text) { return text.has_value() && !text->empty(); }

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The validators' patterns end with "$", which also matches just before a final line break;
// the match must cover the whole text, so "13800138000\n" is no phone number.
bool matchesWholeText(std::string_view text, std::string_view pattern) {
    auto matched = ICURegex::stringByMatching(text, pattern);
    return matched.has_value() && *matched == text;
}

}  // namespace

std::optional<Bytes> Algorithm::calcMD5(const Bytes& data) {
    auto digest = md5(data);
    if (!digest) return std::nullopt;
    Bytes folded(8);
    for (size_t i = 0; i < 8; ++i) folded[i] = (*digest)[i] ^ (*digest)[i + 8];
    return folded;
}

std::optional<Bytes> Algorithm::calcMD5WithString(std::string_view utf8) {
    return calcMD5(platform::bytesFromString(utf8));
}

std::optional<Bytes> Algorithm::calcStandardMD5(const Bytes& data) { return md5(data); }

std::optional<Bytes> Algorithm::calcStandardMD5WithString(std::string_view utf8) {
    return md5(platform::bytesFromString(utf8));
}

std::optional<std::string> Algorithm::yuan2Cent(std::string_view yuan) {
    auto cents = AmountText::centsFromYuan(yuan);
    if (!cents) return std::nullopt;
    return std::to_string(*cents);
}

std::optional<std::string> Algorithm::cent2Yuan(std::string_view cent) {
    auto cents = AmountText::centsFromCentText(cent);
    if (!cents) return std::nullopt;
    return AmountText::yuanText(*cents);
}

CalendarDay Algorithm::todayCalendar() { return dayOf(platform::Date::now()); }

CalendarDay Algorithm::afterTodayCalendar(int days) { return dayFromToday(days); }

CalendarDay Algorithm::beforeTodayCalendar(int days) { return dayFromToday(-days); }

std::optional<std::string> Algorithm::splitYearMonthDay(std::string_view date, std::string_view separator) {
    std::u16string units = TextEncoding::toUtf16(date);
    if (units.size() < 6 || units.size() > 8) return std::nullopt;
    std::u16string sep = TextEncoding::toUtf16(separator);
    // With "20140506" and "/", the insertion at 6 gives "201405/06" and the next, at 9 - 5 = 4,
    // gives "2014/05/06". Counting from the end lets years of two and four digits share the code.
    size_t first = units.size() - 2;
    units = insertAt(std::move(units), first, sep);
    // The 5 covers two month digits, a separator of one unit and two day digits.
    size_t second = units.size() - 5;
    units = insertAt(std::move(units), second, sep);
    return TextEncoding::fromUtf16(units);
}

std::string Algorithm::splitMonthAndDay(std::string_view text, std::string_view separator) {
    return TextEncoding::fromUtf16(insertAt(TextEncoding::toUtf16(text), 2, TextEncoding::toUtf16(separator)));
}

std::string Algorithm::splitTime(std::string_view text, std::string_view /*separator*/) {
    std::u16string units = TextEncoding::toUtf16(text);
    if (units.size() < 2) return std::string(text);
    units = insertAt(std::move(units), 2, u":");
    // Index 5 counts the colon just inserted: "123456" is "12:3456" by now.
    units = insertAt(std::move(units), 5, u":");
    return TextEncoding::fromUtf16(units);
}

std::optional<std::string> Algorithm::maskPan(std::string_view pan) {
    return mask(pan, [](size_t length) { return length >= 16 && length <= 19; });
}

std::optional<std::string> Algorithm::maskPersonID(std::string_view personId) {
    return mask(personId, [](size_t length) { return length == 15 || length == 18; });
}

// "abcde" with width 2 gives the lines "ab", "cd" and "e", with no break after the last. A line
// that would split a surrogate pair runs one unit over the width instead of stopping short, so the
// loop moves on even with width 1.
std::string Algorithm::formatPrinterText(std::string_view text, int maxLineLength) {
    std::u16string units = TextEncoding::toUtf16(text);
    if (maxLineLength < 1 || units.size() <= static_cast<size_t>(maxLineLength)) return std::string(text);
    std::u16string wrapped;
    size_t lineStart = 0;
    while (lineStart < units.size()) {
        size_t lineEnd = std::min(units.size(), lineStart + static_cast<size_t>(maxLineLength));
        // Never cut a character in two: a pair of surrogates stays on one line.
        if (lineEnd < units.size() && isHighSurrogate(units[lineEnd - 1])) ++lineEnd;
        wrapped.append(units, lineStart, lineEnd - lineStart);
        if (lineEnd < units.size()) wrapped.push_back(u'\n');
        lineStart = lineEnd;
    }
    return TextEncoding::fromUtf16(wrapped);
}

// Accepts 15 digits, or 17 digits followed by a digit, X or x. Only the shape is tested; no check
// character is computed.
bool Algorithm::verifyPersonID(std::string_view text) {
    return matchesWholeText(text, R"(^(\d{15}$)|^(\d{17}([0-9]|X|x)$))");
}

bool Algorithm::verifyPhone(std::string_view text) { return matchesWholeText(text, R"(^(1)\d{10}$)"); }

// The first branch wants whole yuan without a leading zero, the second an amount between zero and
// one yuan: "12", "12.5", "0.5" and "0.05" pass, "0", "0.00" and "012" do not. No upper limit is
// set here; yuan2Cent applies the one of twelve digits.
bool Algorithm::verifyAmount(std::string_view text) {
    return matchesWholeText(text, R"(^(([1-9]\d*)(\.\d{1,2})?)$|^(0\.(0[1-9]|[1-9]\d?))$)");
}

bool Algorithm::verifyCardNO(std::string_view text) { return matchesWholeText(text, R"(^\d{12,19}$)"); }

bool Algorithm::verifyName(const std::optional<std::string>& text) { return notEmpty(text); }

bool Algorithm::verifyRemark(const std::optional<std::string>& text) { return notEmpty(text); }

bool Algorithm::verifyHospitalName(const std::optional<std::string>& text) { return notEmpty(text); }

bool Algorithm::verifyHospitalOrderBarCode(std::string_view text) {
    return matchesWholeText(text, "^[A-Za-z0-9]+$");
}

std::string Algorithm::addRMBPrefix(std::string_view amount) { return "￥ " + std::string(amount); }

std::optional<std::string> Algorithm::formatBCDAmountFromCent(std::string_view cent) {
    if (!AmountText::centsFromCentText(cent)) return std::nullopt;
    // The check above bounds the text to 12 characters, so the unsigned subtraction cannot wrap;
    // "29" asks for 10 zeros.
    return StringUtil::paddingLeft(cent, "0", static_cast<long long>(AmountText::kMaxCentDigits - cent.size()));
}

std::string Algorithm::getTimeNowWithFormat(std::string_view format) { return platform::Date::now().format(format); }

}  // namespace pos
