#include "platform/foundation/TextEncoding.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

struct Gb18030Case {
    const char* utf8;
    Bytes gb;
};

TEST(TextEncodingTest, Gb18030KnownEncodingsBothWays) {
    const Gb18030Case cases[] = {
        {"", {}},
        {"abc 123", bytes({'a', 'b', 'c', ' ', '1', '2', '3'})},
        {"中文", bytes({0xD6, 0xD0, 0xCE, 0xC4})},
        {"消费成功", bytes({0xCF, 0xFB, 0xB7, 0xD1, 0xB3, 0xC9, 0xB9, 0xA6})},
        {"￥", bytes({0xA3, 0xA4})},
        {"€", bytes({0xA2, 0xE3})},
        // Four-byte sequences: BMP characters outside GBK, and supplementary planes.
        {"\u0080", bytes({0x81, 0x30, 0x81, 0x30})},
        {"\U00010000", bytes({0x90, 0x30, 0x81, 0x30})},
        {"😀", bytes({0x94, 0x39, 0xFC, 0x36})},
        {"\U0010FFFF", bytes({0xE3, 0x32, 0x9A, 0x35})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(TextEncoding::toGB18030(c.utf8), c.gb);
        EXPECT_EQ(TextEncoding::fromGB18030(c.gb), std::string(c.utf8));
    }
}

TEST(TextEncodingTest, EmbeddedNulAndLongChineseTextRoundTrip) {
    const std::string withNul("金额\0卡号", 13);
    EXPECT_EQ(TextEncoding::fromGB18030(TextEncoding::toGB18030(withNul)), withNul);

    std::string receipt;
    for (int i = 0; i < 500; ++i) receipt += "商户名称：测试商户；交易类型：消费（撤销）😀 No." + std::to_string(i) + "\n";
    const Bytes gb = TextEncoding::toGB18030(receipt);
    EXPECT_LT(gb.size(), receipt.size());  // two bytes per Han character instead of three
    EXPECT_EQ(TextEncoding::fromGB18030(gb), receipt);
}

TEST(TextEncodingTest, InvalidGb18030IsRejected) {
    const Bytes cases[] = {
        bytes({0xFF}),                    // never a lead byte
        bytes({0x80}),                    // not a character on its own
        bytes({0xD6}),                    // lead byte cut off at the end
        bytes({'o', 'k', 0xD6}),          // the same after valid text
        bytes({0x81, 0x30}),              // four-byte sequence cut after two
        bytes({0x81, 0x30, 0x81}),        // ... and after three
        bytes({0xD6, 0x20}),              // trail byte out of range
        bytes({0xD6, 0x7F}),              // trail byte out of range
        bytes({0x81, 0x30, 0x20, 0x30}),  // third byte of a four-byte sequence out of range
        bytes({0xE3, 0x32, 0x9A, 0x36}),  // one past U+10FFFF
        bytes({0xFE, 0x39, 0xFE, 0x39}),  // beyond the four-byte range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        EXPECT_EQ(TextEncoding::fromGB18030(c), std::nullopt);
        // Nothing of the rejected bytes (a cut-off lead byte, say) reaches the next text.
        EXPECT_EQ(TextEncoding::fromGB18030(bytes({0xD6, 0xD0})), std::string("中"));
    }
}

TEST(TextEncodingTest, MalformedUtf8IsEncodedAsReplacementCharacters) {
    // Encoding never fails: a broken UTF-8 byte becomes U+FFFD (84 31 A4 37).
    EXPECT_EQ(TextEncoding::toGB18030("a\xff" "b"), bytes({'a', 0x84, 0x31, 0xA4, 0x37, 'b'}));
    EXPECT_EQ(TextEncoding::toGB18030("\xed\xa0\x80"),  // an encoded surrogate
              TextEncoding::toGB18030("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"));
}

TEST(TextEncodingTest, Utf8Validity) {
    struct Case { std::string text; bool valid; };
    const Case cases[] = {
        {"", true}, {"plain", true}, {"中文😀", true},
        {"\xc3", false},                  // cut off
        {"\xc0\xaf", false},              // overlong '/'
        {"\xed\xa0\x80", false},          // surrogate
        {"\xf4\x90\x80\x80", false},      // above U+10FFFF
        {"\xe4\xb8", false},              // cut three-byte
        {"\x80", false},                  // stray continuation
    };
    for (const auto& c : cases) EXPECT_EQ(TextEncoding::isValidUtf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(TextEncodingTest, Utf16LengthsCountSurrogatePairsAsTwo) {
    struct Case { const char* text; size_t length; };
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"中文", 2}, {"😀", 2}, {"a😀中", 4}, {"👨‍👩‍👧", 8}, {"e\u0301", 2} /* e + combining accent */,
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextEncoding::utf16Length(c.text), c.length) << c.text;
        EXPECT_EQ(TextEncoding::toUtf16(c.text).size(), c.length) << c.text;
        EXPECT_EQ(TextEncoding::fromUtf16(TextEncoding::toUtf16(c.text)), c.text);
    }
}

TEST(TextEncodingTest, Utf16SubstringNeverSplitsAPair) {
    const std::string text = "a😀中b";  // units: a, hi, lo, 中, b
    struct Case { size_t start, length; const char* expected; };
    const Case cases[] = {
        {0, 1, "a"},        {0, 3, "a😀"},    {0, 2, "a"},      // end inside the pair moves back
        {2, 2, "😀中"},     // start inside the pair moves back to its start
        {1, 100, "😀中b"},  {3, 1, "中"},     {5, 3, ""},       {99, 1, ""},
        {0, 0, ""},         {2, 0, ""},       {4, SIZE_MAX, "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextEncoding::utf16Substring(text, c.start, c.length), c.expected) << c.start << "+" << c.length;
}

TEST(TextEncodingTest, LoneSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(TextEncoding::fromUtf16(u"a\xD83D"), "a\xEF\xBF\xBD");
    EXPECT_EQ(TextEncoding::fromUtf16(std::u16string(u"\xDE00x")), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace platform
