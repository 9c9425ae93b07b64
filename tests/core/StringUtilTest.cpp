/*
 * Exercises the conversions between bytes and hex text, left padding and the TLV parser built on
 * the same byte type. Most TLV inputs are written as hex and turned into bytes by the converter
 * that earlier tests check, so a fault there would also show up as parser failures. The parser
 * fills a dictionary passed in by the caller, and the tests fix what happens to its old contents:
 * a successful parse replaces them, a refused one leaves them as they were.
 */
#include "core/StringUtil.h"

#include <gtest/gtest.h>

#include "core/HexValue.h"
#include "core/StringCustom.h"

namespace {

using pos::Bytes;
using pos::StringUtil;
using pos::TLVDictionary;

// Throws through value() for empty or odd-length text, which is why the empty TLV input further
// down is passed as {} and not through this helper.
Bytes stringUtilHex(const char* text) { return StringUtil::hexStr2NSData(text).value(); }

TEST(StringUtilTest, HexTextOfBytes) {
    EXPECT_EQ(StringUtil::nsdata2HexStr({}), "");
    EXPECT_EQ(StringUtil::nsdata2HexStr(Bytes{0x00, 0xAB}), "00ab");
    const uint8_t bytes[] = {0x00, 0xAB, 0x0F};
    EXPECT_EQ(StringUtil::bytesToHexString(bytes, 3), "00ab0f");
    EXPECT_EQ(StringUtil::bytesToHexString(bytes, 0), "");
    // A negative count and a null pointer both give empty text, just as a count of zero does.
    EXPECT_EQ(StringUtil::bytesToHexString(bytes, -1), "");
    EXPECT_EQ(StringUtil::bytesToHexString(nullptr, 4), "");
    EXPECT_EQ(pos::StringCustom::bytesToHexString(bytes, 2), "00AB");
    // The StringCustom version writes upper-case digits, and with three arguments takes a start
    // and an exclusive end: 1 to 3 covers the bytes AB and 0F. Equal bounds give empty text.
    EXPECT_EQ(pos::StringCustom::bytesToHexString(bytes, 1, 3), "AB0F");
    EXPECT_EQ(pos::StringCustom::bytesToHexString(bytes, 2, 2), "");
}

TEST(StringUtilTest, BytesOfHexText) {
    EXPECT_EQ(StringUtil::hexStr2NSData("0A1b"), (Bytes{0x0A, 0x1B}));
    EXPECT_EQ(StringUtil::hexStr2NSData("FFff00"), (Bytes{0xFF, 0xFF, 0x00}));
    // Each pair is read as a number scanner reads it: a blank before the digit is skipped.
    EXPECT_EQ(StringUtil::hexStr2NSData(" A0b"), (Bytes{0x0A, 0x0B}));
    // An odd digit count gives no result at all, not the bytes of the complete pairs, and empty
    // text gives no result instead of an empty byte list.
    EXPECT_EQ(StringUtil::hexStr2NSData("abc"), std::nullopt);
    EXPECT_EQ(StringUtil::hexStr2NSData(""), std::nullopt);
    // The bytes handed out own their storage: they outlive the text they came from.
    std::optional<Bytes> owned;
    {
        std::string tag = "FF1C";
        owned = StringUtil::hexStr2UChars(tag);
    }
    EXPECT_EQ(owned, (Bytes{0xFF, 0x1C}));
    EXPECT_EQ(StringUtil::hexStr2UChars("F"), std::nullopt);
}

TEST(StringUtilTest, HexRoundTripOfEveryByte) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // The encoder writes lower-case digits and intToHex below writes upper-case ones, so the two
    // loops together cover both cases of digit for every byte value.
    EXPECT_EQ(StringUtil::hexStr2NSData(StringUtil::nsdata2HexStr(all)), all);
    for (int value = 0; value < 256; ++value) {
        std::string text = StringUtil::intToHex(value);
        // An assertion, not an expectation, so the test stops at the first value that loses its
        // leading zero.
        ASSERT_EQ(text.size(), 2u) << value;
        EXPECT_EQ(pos::HexValue::hexValue(text), value);
    }
}

TEST(StringUtilTest, IntToHex) {
    EXPECT_EQ(StringUtil::intToHex(0), "00");
    EXPECT_EQ(StringUtil::intToHex(5), "05");
    EXPECT_EQ(StringUtil::intToHex(10), "0A");
    EXPECT_EQ(StringUtil::intToHex(127), "7F");
    EXPECT_EQ(StringUtil::intToHex(255), "FF");
}

TEST(StringUtilTest, PaddingLeftStaysBoundedForAnyCount) {
    EXPECT_EQ(StringUtil::paddingLeft("123", "0", 9), "000000000123");
    EXPECT_EQ(StringUtil::paddingLeft("123", "0", 0), "123");
    // The count says how often the pad text is repeated, not how wide the result should be: two
    // times ab gives four characters in front of the 7.
    EXPECT_EQ(StringUtil::paddingLeft("7", "ab", 2), "abab7");
    // A caller's "12 minus the length" for a 13-digit text: no wrap-around to a huge count.
    std::string tooLong = "1234567890123";
    EXPECT_EQ(StringUtil::paddingLeft(tooLong, "0", 12 - static_cast<long long>(tooLong.size())), tooLong);
    size_t unsignedWidth = 12;
    // In unsigned arithmetic 12 minus 13 wraps to the largest size_t. With a 64-bit size_t the
    // cast turns it back into -1, and a negative count adds no padding.
    EXPECT_EQ(StringUtil::paddingLeft(tooLong, "0", static_cast<long long>(unsignedWidth - tooLong.size())), tooLong);
}

TEST(StringUtilTest, StringToBytesEndsWithZero) {
    EXPECT_EQ(StringUtil::stringToBytes("ab"), (Bytes{'a', 'b', 0}));
    // The closing zero is part of the result, so it is one byte longer than the text, and empty
    // text still gives one byte.
    EXPECT_EQ(StringUtil::stringToBytes(""), (Bytes{0}));
}

TEST(StringUtilTest, ParseTLVWithTwoByteTagsAndLongLengths) {
    TLVDictionary results;
    // The adjacent literals join into one string. It reads as tag 5F34, length 01, value 01, then
    // tag 9F02, length 06 and six value bytes.
    ASSERT_TRUE(StringUtil::parseTLV(stringUtilHex("5F340101" "9F0206000000000100"), results));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[stringUtilHex("5f34")], stringUtilHex("01"));
    EXPECT_EQ(results[stringUtilHex("9f02")], stringUtilHex("000000000100"));

    // The reader's private two-byte tags (FFxx), a three-byte tag, and the 81 and 82 forms.
    Bytes value200(200, 0x5A);
    Bytes value300(300, 0xA5);
    // The split between the literals does not follow the fields. Joined, they read FF1C 02 1234
    // and then DF8101 01 07.
    Bytes data = stringUtilHex("FF1C0212" "34DF8101" "0107");
    // 81 says that one length byte follows, and C8 is 200, the size of value200.
    Bytes longOne = stringUtilHex("FF5D81C8");
    longOne.insert(longOne.end(), value200.begin(), value200.end());
    // 82 says that two length bytes follow, and 012C is 300.
    Bytes longer = stringUtilHex("FF64" "82012C");
    longer.insert(longer.end(), value300.begin(), value300.end());
    data.insert(data.end(), longOne.begin(), longOne.end());
    data.insert(data.end(), longer.begin(), longer.end());
    ASSERT_TRUE(StringUtil::parseTLV(data, results));
    // The dictionary still held two entries from the first parse. Four and not six shows that a
    // successful parse replaces the contents instead of adding to them.
    EXPECT_EQ(results.size(), 4u);
    EXPECT_EQ(results[stringUtilHex("ff1c")], stringUtilHex("1234"));
    EXPECT_EQ(results[stringUtilHex("df8101")], stringUtilHex("07"));
    EXPECT_EQ(results[stringUtilHex("ff5d")], value200);
    EXPECT_EQ(results[stringUtilHex("ff64")], value300);
}

TEST(StringUtilTest, ParseTLVKeepsTheLaterOfTwoEqualTags) {
    TLVDictionary results;
    ASSERT_TRUE(StringUtil::parseTLV(stringUtilHex("9F0201AA" "9F0201BB"), results));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(results[stringUtilHex("9f02")], stringUtilHex("bb"));
}

TEST(StringUtilTest, ParseTLVRefusesTamperedDataAndLeavesResultsUntouched) {
    const char* tampered[] = {
        "5F340201",          // value cut short
        "5F3401",            // no value byte
        "5F34",              // no length
        "5F",                // tag runs to the end
        "9F8281",            // continuation bytes run to the end
        "5F34010100",        // trailing byte that is no TLV
        "9F0282FFFF00",      // long length far beyond the data
        "9F0284000001000102",  // four-byte length beyond the data
        "9F0285000000000101",  // a length field longer than four bytes
    };
    for (const char* text : tampered) {
        // One entry is placed beforehand so that both clearing and adding would show. 5F34010100
        // is the telling case: its first field is complete, yet it must not be stored once the
        // rest fails.
        TLVDictionary results{{Bytes{1}, Bytes{2}}};
        EXPECT_FALSE(StringUtil::parseTLV(stringUtilHex(text), results)) << text;
        EXPECT_EQ(results.size(), 1u) << text;
    }
    TLVDictionary results;
    // Empty input counts as a refusal, not as a successful parse with no fields.
    EXPECT_FALSE(StringUtil::parseTLV({}, results));
}

TEST(StringUtilTest, ParseTLVAcceptsZeroLengthValues) {
    TLVDictionary results;
    // The first field states its length as 00. The second has 80, a long form with no length bytes
    // after it, which is read as zero. Both tags are stored with an empty value, so a caller can
    // tell them from absent ones.
    ASSERT_TRUE(StringUtil::parseTLV(stringUtilHex("5F3400" "9F0280"), results));
    EXPECT_EQ(results[stringUtilHex("5f34")], Bytes{});
    EXPECT_EQ(results[stringUtilHex("9f02")], Bytes{});
}

}  // namespace
