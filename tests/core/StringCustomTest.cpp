/*
 * Pins down the edge values of the length encoders, the character and hex helpers and the number
 * scanner. The cases sit where behaviour changes: at the last value of each length form, at odd
 * digit counts, at empty text and at multi-byte characters.
 */
#include "core/StringCustom.h"

#include <gtest/gtest.h>

#include "core/HexValue.h"
#include "core/StringUtil.h"

namespace {

using pos::Bytes;
using pos::StringCustom;

// value() throws when the text is empty or has an odd number of digits, so a mistyped expectation
// fails the test instead of comparing against nothing.
Bytes stringCustomHex(const char* text) { return pos::StringUtil::hexStr2NSData(text).value(); }

TEST(StringCustomTest, BerLengthByExclusiveThresholds) {
    // Each form ends one below the largest number it could hold: 126 is still the single byte 7E,
    // while 127 moves on to 81 7F and 255 to 82 00FF.
    struct Case {
        long long length;
        const char* field;
    } cases[] = {
        {0, "00"},           {100, "64"},          {126, "7E"},
        {127, "817F"},       {254, "81FE"},        {255, "8200FF"},
        {65534, "82FFFE"},   {65535, "8300FFFF"},  {16777214, "83FFFFFE"},
        {16777215, "8400FFFFFF"}, {4294967294LL, "84FFFFFFFE"},
    };
    for (const auto& c : cases) EXPECT_EQ(StringCustom::lengthToBERTLVNSData(c.length), stringCustomHex(c.field)) << c.length;
    // The four-byte form ends at 4294967294 by the same rule, so the next number has no encoding,
    // and neither has a negative one.
    EXPECT_EQ(StringCustom::lengthToBERTLVNSData(4294967295LL), std::nullopt);
    EXPECT_EQ(StringCustom::lengthToBERTLVNSData(-1), std::nullopt);
    // The result is two bytes wide and keeps the low 16 bits, so the leading 1 of 0x12345 is
    // dropped.
    EXPECT_EQ(StringCustom::lengthToNSData(0x12345), stringCustomHex("2345"));
}

TEST(StringCustomTest, CheckPotlegalWantsExactlyOnePoint) {
    EXPECT_TRUE(StringCustom::checkPotlegal("12.5"));
    EXPECT_TRUE(StringCustom::checkPotlegal("."));
    EXPECT_FALSE(StringCustom::checkPotlegal("12"));
    EXPECT_FALSE(StringCustom::checkPotlegal("1.2.3"));
    EXPECT_FALSE(StringCustom::checkPotlegal(""));
}

TEST(StringCustomTest, CharacterHelpers) {
    EXPECT_EQ(StringCustom::charToByte('C'), 12);
    EXPECT_EQ(StringCustom::charToByte('0'), 0);
    EXPECT_EQ(StringCustom::charToByte('a'), 0xFF);
    EXPECT_EQ(StringCustom::charToByte('G'), 0xFF);
    const uint8_t bytes[] = {0, 7, 255};
    // Numbers are joined without padding or separator: 0, 7 and 255 become 0, 7, 255 run together.
    EXPECT_EQ(StringCustom::bytesToTenString(bytes, 3), "07255");
    // Digits are taken in pairs, 41 and 62, and the unpaired 4 at the end is ignored.
    EXPECT_EQ(StringCustom::hexStringToChars("41624"), "Ab");
    EXPECT_EQ(StringCustom::hexStringToChars(""), std::nullopt);
    // The index counts characters, not bytes. Index 1 gives the first byte of the three-byte
    // character, and index 2 is already the b after it.
    EXPECT_EQ(StringCustom::charAtIndexOfString("a中b", 1), "中"[0]);
    EXPECT_EQ(StringCustom::charAtIndexOfString("a中b", 2), 'b');
    EXPECT_EQ(StringCustom::charAtIndexOfString("ab", 5), 0);
}

TEST(StringCustomTest, HexValueScansLikePercentX) {
    // Scanning skips leading blanks, accepts a 0x prefix and stops at the first character that is
    // no hex digit. FFFFFFFF fills all 32 bits and reads as -1 in a signed int.
    const std::pair<const char*, int> cases[] = {
        {"1F", 31}, {"1f", 31}, {"  ff", 255}, {"0x10", 16}, {"10zz", 16}, {"zz", 0}, {"", 0}, {"FFFFFFFF", -1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(pos::HexValue::hexValue(text), value) << text;
}

}  // namespace
