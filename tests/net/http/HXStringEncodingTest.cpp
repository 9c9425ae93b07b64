// The charset an answer names decides how its body is read: any set the platform's converters
// know, by any alias, decodes; an unknown name gives no encoding and bytes malformed in the
// named set give no text.
#include <gtest/gtest.h>

#include "net/http/HXJSONResponseSerializer.h"
#include "net/http/HXQueryStringPair.h"
#include "net/http/HXStringEncoding.h"

using namespace pos;
using platform::Bytes;

namespace {

struct CharsetCase {
    const char* charset;
    Bytes bytes;
    const char* text;
};

// The first two rows hold the same text with the bytes of each unit swapped, so the name has to
// settle the byte order. Plain "utf-16" takes it from the mark at the front, which must not show
// up in the text. Spelling varies too, as in "UTF8" and "latin1".
const CharsetCase kDecoded[] = {
    {"utf-16le", {0x2D, 0x4E, 0x20, 0x00, 0xE9, 0x00}, "中 é"},
    {"UTF-16BE", {0x4E, 0x2D, 0x00, 0x20, 0x00, 0xE9}, "中 é"},
    {"utf-16", {0xFF, 0xFE, 0x2D, 0x4E}, "中"},
    {"UTF-32LE", {0x2D, 0x4E, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}, "中A"},
    {"windows-1252", {0x80, 0x20, 0x93, 0x61, 0x94}, "€ “a”"},
    {"cp1251", {0xCF, 0xF0, 0xE8}, "При"},
    {"koi8-r", {0xC1, 0xC2}, "аб"},
    {"Shift_JIS", {0x82, 0xA0, 0x41}, "あA"},
    {"big5", {0xA4, 0xA4}, "中"},
    {"euc-kr", {0xB0, 0xA1}, "가"},
    {"gb2312", {0xD6, 0xD0}, "中"},
    {"GBK", {0x81, 0x40}, "丂"},
    {"latin1", {0x63, 0x61, 0x66, 0xE9}, "café"},
    {"ISO-8859-15", {0xA4}, "€"},
    {"us-ascii", {0x61, 0x62}, "ab"},
    {"UTF8", {0xE4, 0xB8, 0xAD}, "中"},
};

}  // namespace

TEST(HXStringEncodingTest, ACharsetTheConvertersKnowDecodes) {
    for (const auto& c : kDecoded) {
        SCOPED_TRACE(c.charset);
        const unsigned long encoding = HXStringEncodingForCharset(c.charset);
        // Zero stands for an unknown charset, so decoding with it would say nothing about the
        // bytes. Stopping here keeps the two kinds of failure apart.
        ASSERT_NE(encoding, 0u);
        EXPECT_EQ(HXTextFromBytes(c.bytes, encoding), std::optional<std::string>(c.text));
    }
}

// Different names have to end in one number, because callers compare and store the number.
// "gb2312" and "EUC-CN" both give the GB 18030 one, and "koi8-r" is compared with its upper-case
// spelling instead of a constant.
TEST(HXStringEncodingTest, AliasesOfOneSetShareItsNumber) {
    const struct {
        const char* charset;
        unsigned long encoding;
    } cases[] = {
        {"UTF-8", HXStringEncoding::kUTF8},      {"utf8", HXStringEncoding::kUTF8},
        {"ASCII", HXStringEncoding::kASCII},     {"ISO_8859-1", HXStringEncoding::kLatin1},
        {"gb2312", HXStringEncoding::kGB18030},  {"EUC-CN", HXStringEncoding::kGB18030},
        {"utf-16le", 0x94000100},                {"windows-1252", 12},
        {"cp1252", 12},                          {"koi8-r", HXStringEncodingForCharset("KOI8-R")},
    };
    for (const auto& c : cases) EXPECT_EQ(HXStringEncodingForCharset(c.charset), c.encoding) << c.charset;
    EXPECT_NE(HXStringEncodingForCharset("koi8-r"), HXStringEncodingForCharset("big5"));
}

TEST(HXStringEncodingTest, UnknownNamesAndMalformedBytesGiveNothing) {
    // A name must match as a whole: "UTF-8,swaplfnl" starts with a known charset and is still
    // unknown, as are a path and a name with a space in it.
    for (const char* charset : {"x-no-such-set", "", "../../etc/passwd", "UTF-8,swaplfnl", "utf 8"})
        EXPECT_EQ(HXStringEncodingForCharset(charset), 0u) << charset;
    const struct {
        const char* charset;
        Bytes bytes;
    } malformed[] = {
        {"utf-16le", {0x2D, 0x4E, 0x20}},     // half a unit
        {"utf-16le", {0x00, 0xD8, 0x41, 0x00}},  // a lone high surrogate
        {"Shift_JIS", {0x82}},                // a lead byte without its trail
        {"us-ascii", {0x80}},
        {"utf-8", {0xC3}},
    };
    // Malformed input yields no text at all, not the part that could be read: the first row has
    // one complete unit before its stray byte.
    for (const auto& c : malformed) EXPECT_FALSE(HXTextFromBytes(c.bytes, HXStringEncodingForCharset(c.charset))) << c.charset;
}

TEST(HXStringEncodingTest, AJsonAnswerInUtf16IsRead) {
    auto response = std::make_shared<platform::HTTPURLResponse>();
    response->statusCode = 200;
    response->headers["Content-Type"] = "application/json; charset=utf-16le";
    response->deriveFromHeaders();
    Bytes body;
    // Writes each unit with its low byte first, as utf-16le requires: 'm' (0x006D) becomes 6D 00.
    // Most of the JSON syntax thus has zero bytes in between, so the body must be converted before
    // it is parsed.
    for (char16_t unit : std::u16string(u"{\"msg\":\"登录成功\"}")) {
        body.push_back(static_cast<uint8_t>(unit & 0xFF));
        body.push_back(static_cast<uint8_t>(unit >> 8));
    }
    HXErrorPtr error;
    const std::any result = HXJSONResponseSerializer::serializer()->responseObjectForResponse(response, body, &error);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::any_cast<platform::Json>(result)["msg"], "登录成功");
    EXPECT_FALSE(error);
}
