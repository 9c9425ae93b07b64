#include "platform/foundation/TextEncoding.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TextEncodingLatin1Test, EveryByteValueSurvivesTheRoundTrip) {
    Bytes all;
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<uint8_t>(value));
    const std::string text = TextEncoding::fromLatin1(all);
    EXPECT_TRUE(TextEncoding::isValidUtf8(text));
    EXPECT_EQ(TextEncoding::utf16Length(text), 256u);  // one character per byte
    EXPECT_EQ(TextEncoding::toLatin1(text), all);
}

TEST(TextEncodingLatin1Test, CharactersAreTheByteValues) {
    EXPECT_EQ(TextEncoding::fromLatin1(Bytes{'a', 0xE9, 0xFF}), "a\u00E9\u00FF");
    EXPECT_EQ(TextEncoding::fromLatin1(Bytes{0xD6, 0xD0}), "\u00D6\u00D0");  // GB18030 "中" carried byte by byte
    EXPECT_EQ(TextEncoding::fromLatin1(Bytes{}), "");
    EXPECT_EQ(TextEncoding::toLatin1(""), Bytes{});
}

TEST(TextEncodingLatin1Test, TextOutsideLatin1HasNoBytes) {
    const std::string cases[] = {
        "中",        // above U+00FF
        "a\u0100",   // the first character past Latin-1
        "\xC3",      // a lead byte with nothing after it
        "\xC3\x28",  // a lead byte followed by no continuation
        "\x80",      // a lone continuation byte
    };
    for (const auto& text : cases) EXPECT_FALSE(TextEncoding::toLatin1(text)) << text;
}

}  // namespace
}  // namespace platform
