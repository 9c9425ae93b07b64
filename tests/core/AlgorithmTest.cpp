/*
 * Checks the Algorithm helpers for digests, amounts, masking, slip text, dates and input
 * validation, mostly through tables of an input and its expected result. Many of these helpers
 * return an optional, and the tables use a null pointer for input that must be refused, which the
 * loops turn into nullopt before comparing. The tests share no state; the ones that read the clock
 * check differences or the shape of the text as well as the current date.
 */
#include "core/Algorithm.h"

#include <gtest/gtest.h>

#include "core/StringUtil.h"
#include "platform/foundation/Date.h"

namespace {

using pos::Algorithm;
using pos::Bytes;
using pos::StringUtil;

// A missing result becomes text that no hex digest can equal, so a mismatch prints readably and
// nothing is dereferenced.
std::string hexOf(const std::optional<Bytes>& bytes) { return bytes ? StringUtil::nsdata2HexStr(*bytes) : "<none>"; }

TEST(AlgorithmTest, FoldedMD5OfKnownInputs) {
    // MD5("abc") = 900150983cd24fb0 d6963f7d28e17f72; the halves XORed give the folded form.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "46976fe5143330c2"},
        {"a", "3d02ec5ba98690c9"},
        {"message digest", "ab31464cd646f25d"},
    };
    // Folding turns 16 bytes into 8, hence 16 hex digits. The first byte for "abc" is 90 xor d6 =
    // 46. The string and the byte overloads must agree.
    for (const auto& [text, folded] : cases) {
        EXPECT_EQ(hexOf(Algorithm::calcMD5WithString(text)), folded) << text;
        EXPECT_EQ(hexOf(Algorithm::calcMD5(platform::bytesFromString(text))), folded) << text;
    }
    EXPECT_EQ(hexOf(Algorithm::calcStandardMD5WithString("abc")), "900150983cd24fb0d6963f7d28e17f72");
    // MD5 is defined for empty input, but these functions give no result for it, in both the
    // folded and the standard form.
    EXPECT_EQ(Algorithm::calcMD5({}), std::nullopt);
    EXPECT_EQ(Algorithm::calcStandardMD5({}), std::nullopt);
    EXPECT_EQ(Algorithm::calcMD5WithString(""), std::nullopt);
}

TEST(AlgorithmTest, YuanAndCentConversions) {
    const char* const none = nullptr;
    // "0.29" catches arithmetic in doubles, where 0.29 * 100 falls just below 29 and would be cut
    // to 28. A third decimal is refused, not rounded. The largest amount has ten yuan digits,
    // giving twelve in cents; longer text passes only when the extra digits are leading zeros, as
    // in "000000000001.00".
    const std::pair<const char*, const char*> toCent[] = {
        {"0.29", "29"}, {"12", "1200"}, {"0.01", "1"}, {"19.99", "1999"}, {"1234.56", "123456"}, {"0", "0"},
        {"1.5", "150"}, {"9999999999.99", "999999999999"}, {"000000000001.00", "100"},
        {"", none}, {"abc", none}, {"  8.5", none}, {"1.005", none}, {".5", none}, {"inf", none}, {"nan", none},
        {"12yuan", none}, {"-5", none}, {"1,000", none}, {"1e3", none}, {"10000000000", none},
    };
    for (const auto& [yuan, cent] : toCent) {
        EXPECT_EQ(Algorithm::yuan2Cent(yuan), cent ? std::optional<std::string>(cent) : std::nullopt) << yuan;
    }
    // The reverse direction pads short amounts, so "1" becomes "0.01", and drops leading zeros, so
    // "000000012345" becomes "123.45". Thirteen digits are refused.
    const std::pair<const char*, const char*> toYuan[] = {
        {"1", "0.01"}, {"123456", "1234.56"}, {"0", "0.00"}, {"000000012345", "123.45"}, {"29", "0.29"},
        {"999999999999", "9999999999.99"},
        {"", none}, {"inf", none}, {"NaN", none}, {"-1", none}, {"1.5", none}, {"1e3", none}, {"1000000000000", none},
    };
    for (const auto& [cent, yuan] : toYuan) {
        EXPECT_EQ(Algorithm::cent2Yuan(cent), yuan ? std::optional<std::string>(yuan) : std::nullopt) << cent;
    }
}

TEST(AlgorithmTest, BCDAmountFieldTakesDigitsOnly) {
    // The field is padded with zeros on the left to 12 digits. A thirteenth digit is refused,
    // since cutting it would change the amount, and full-width digits do not count as digits.
    const std::pair<const char*, const char*> cases[] = {
        {"1234", "000000001234"}, {"123456789012", "123456789012"}, {"0", "000000000000"},
        {"1234567890123", nullptr}, {"-500", nullptr}, {"", nullptr}, {"12.5", nullptr}, {" 12", nullptr},
        {"1e3", nullptr}, {"１２", nullptr},
    };
    for (const auto& [cent, field] : cases) {
        EXPECT_EQ(Algorithm::formatBCDAmountFromCent(cent), field ? std::optional<std::string>(field) : std::nullopt)
            << cent;
    }
}

TEST(AlgorithmTest, Masking) {
    // The first six and last four digits stay and the stars keep the length: 16 digits leave 6
    // stars, 19 leave 9. Lengths of 15 and 20 give no result.
    EXPECT_EQ(Algorithm::maskPan("6222021234567890"), "622202******7890");
    EXPECT_EQ(Algorithm::maskPan("6222021234567890123"), "622202*********0123");
    EXPECT_EQ(Algorithm::maskPan("622202123456789"), std::nullopt);
    EXPECT_EQ(Algorithm::maskPan("62220212345678901234"), std::nullopt);
    // The same six and four are kept for both lengths of ID number, so 18 characters leave 8 stars
    // and 15 leave 5. A length in between is refused.
    EXPECT_EQ(Algorithm::maskPersonID("11010519491231002X"), "110105********002X");
    EXPECT_EQ(Algorithm::maskPersonID("110105491231002"), "110105*****1002");
    EXPECT_EQ(Algorithm::maskPersonID("1101051949123100"), std::nullopt);
}

TEST(AlgorithmTest, SlipWrappingCountsCharactersNotBytes) {
    // A Chinese character is three bytes in UTF-8 but takes one place: eleven of them and "A" fill
    // the first line. Text of exactly 12 characters gets no line break at its end.
    const std::pair<std::string, std::string> cases[] = {
        {"123456789012", "123456789012"},
        {"123456789012ABCDEFGHIJKL", "123456789012\nABCDEFGHIJKL"},
        {"123456789012ABCDEFGHIJKLM", "123456789012\nABCDEFGHIJKL\nM"},
        {"商户名称莫凡塔测试店铺ABC123", "商户名称莫凡塔测试店铺A\nBC123"},
        {"中文中文中文中文中文中文", "中文中文中文中文中文中文"},
        {"中文中文中文中文中文中文中", "中文中文中文中文中文中文\n中"},
        {"", ""},
    };
    for (const auto& [text, wrapped] : cases) EXPECT_EQ(Algorithm::formatPrinterText(text, 12), wrapped) << text;
    EXPECT_EQ(Algorithm::formatPrinterText("abcdef", 2), "ab\ncd\nef");
    // A width of 0 turns wrapping off, where a loop stepping by the width would never advance.
    EXPECT_EQ(Algorithm::formatPrinterText("abc", 0), "abc");
    // A character outside the basic plane takes two of the twelve places; a break that
    // would fall between its halves comes after it, so no half is left alone on a line.
    EXPECT_EQ(Algorithm::formatPrinterText("12345678901😀abc", 12), "12345678901😀\nabc");
    // Ten digits and the two places of the emoji make exactly 12, so this break needs no shifting.
    EXPECT_EQ(Algorithm::formatPrinterText("1234567890😀abc", 12), "1234567890😀\nabc");
}

TEST(AlgorithmTest, DateSplitting) {
    EXPECT_EQ(Algorithm::splitYearMonthDay("20140506", "/"), "2014/05/06");
    EXPECT_EQ(Algorithm::splitYearMonthDay("140506", "/"), "14/05/06");
    // The split counts from the end: two characters for the day, two for the month and the rest
    // for the year. The parts are not checked as a date, so a month of 50 passes.
    EXPECT_EQ(Algorithm::splitYearMonthDay("1405061", "/"), "140/50/61");
    EXPECT_EQ(Algorithm::splitYearMonthDay("14050", "/"), std::nullopt);
    EXPECT_EQ(Algorithm::splitYearMonthDay("201405061", "/"), std::nullopt);
    EXPECT_EQ(Algorithm::splitMonthAndDay("0506", "-"), "05-06");
    EXPECT_EQ(Algorithm::splitTime("123456", ":"), "12:34:56");
    // Unlike the date split, text too short to be a time comes back as it was and not as nullopt.
    EXPECT_EQ(Algorithm::splitTime("1", ":"), "1");
}

TEST(AlgorithmTest, CalendarDaysAroundToday) {
    pos::CalendarDay today = Algorithm::todayCalendar();
    platform::DateComponents now = platform::Date::now().components();
    EXPECT_EQ(today.year, now.year);
    EXPECT_EQ(today.month, now.month);
    EXPECT_EQ(today.day, now.day);
    // Forty days is longer than any month, so both directions have to carry into another month
    // whatever today's date is.
    pos::CalendarDay later = Algorithm::afterTodayCalendar(40);
    pos::CalendarDay earlier = Algorithm::beforeTodayCalendar(40);
    // Noon in UTC puts every day exactly 86400 seconds from the next, free of daylight saving
    // changes, so the differences are whole numbers.
    auto dayNumber = [](const pos::CalendarDay& day) {
        platform::DateComponents noon{day.year, day.month, day.day, 12, 0, 0, 0};
        return platform::Date::fromComponents(noon, "UTC")->timeIntervalSince1970() / 86400.0;
    };
    EXPECT_DOUBLE_EQ(dayNumber(later) - dayNumber(today), 40.0);
    EXPECT_DOUBLE_EQ(dayNumber(today) - dayNumber(earlier), 40.0);
}

// Only validators taking a string_view fit this table; the ones that are also given nullopt are
// called separately after the loop.
struct ValidatorCase {
    bool (*validator)(std::string_view);
    const char* name;
    std::vector<std::string> accepted;
    std::vector<std::string> refused;
};

// A line break at the end is refused too: "$" alone would let it through before it.
TEST(AlgorithmTest, ValidatorsAcceptAndRefuse) {
    // The ID rule looks at form alone: endings X and 1 are both accepted after the same 17 digits,
    // so the check character is not verified. An amount must be above zero and have no needless
    // leading zero, which is stricter than yuan2Cent, where "0" is converted. Card numbers run
    // from 12 to 19 digits, a wider range than maskPan takes.
    const ValidatorCase cases[] = {
        {Algorithm::verifyPersonID, "personID",
         {"110105491231002", "11010519491231002X", "11010519491231002x", "110105194912310021"},
         {"", "11010549123100", "1101054912310021", "11010519491231002Y", "X10105194912310021", "1101051949123100211",
          "110105491231002\n", "11010519491231002X\n"}},
        {Algorithm::verifyPhone, "phone",
         {"13800138000", "10000000000"},
         {"", "138001380001", "23800138000", "1380013800", "1380013800a", "13800138000\n",
          "13800138000\r\n", "13800138000\u2028"}},
        {Algorithm::verifyAmount, "amount",
         {"1", "10.5", "0.5", "0.05", "0.50", "12.34", "100", "0.99"},
         {"0", "0.00", "01", "1.234", "1.", ".5", "", "-1", "0.0", "1,00", "12\n", "0.5\r\n"}},
        {Algorithm::verifyCardNO, "cardNO",
         {"123456789012", "6222021234567890123"},
         {"", "12345678901", "62220212345678901234", "6222 0212 3456 7890", "123456789012\n"}},
        {Algorithm::verifyHospitalOrderBarCode, "barCode",
         {"A", "abc123XYZ"},
         {"", "abc-123", "单号123", "abc 123", "abc123\n"}},
    };
    for (const auto& c : cases) {
        for (const auto& text : c.accepted) EXPECT_TRUE(c.validator(text)) << c.name << " " << text;
        for (const auto& text : c.refused) EXPECT_FALSE(c.validator(text)) << c.name << " " << text;
    }
    EXPECT_TRUE(Algorithm::verifyName(std::string("张三")));
    EXPECT_FALSE(Algorithm::verifyName(std::string()));
    EXPECT_FALSE(Algorithm::verifyName(std::nullopt));
    EXPECT_FALSE(Algorithm::verifyRemark(std::nullopt));
    EXPECT_TRUE(Algorithm::verifyHospitalName(std::string("医院")));
}

TEST(AlgorithmTest, RMBPrefix) {
    // The sign is written as escaped bytes so that the expected encoding does not depend on how
    // this source is saved.
    EXPECT_EQ(Algorithm::addRMBPrefix("12.00"), "\xEF\xBF\xA5 12.00");
}

TEST(AlgorithmTest, TimeNowWithFormat) {
    std::string stamp = Algorithm::getTimeNowWithFormat("yyyyMMddHHmmss");
    // Four digits for the year and two for each of the five other parts make 14. The value itself
    // changes with the clock, so only length and digits are checked.
    EXPECT_EQ(stamp.size(), 14u);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
