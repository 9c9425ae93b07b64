/*
 * Checks the Base64 encoder and decoder with fixed vectors, stray characters, line wrapping and
 * round trips. bytesOf turns text into the raw bytes that go in or are expected back. Results are
 * optionals: empty input, or input that yields no whole byte, is expected as std::nullopt and not
 * as an empty value.
 */
#include "core/Base64.h"

#include <gtest/gtest.h>

namespace {

using pos::Base64;
using pos::Bytes;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Base64Test, EncodesRfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64::base64EncodedString(bytesOf(plain)), encoded) << plain;
        EXPECT_EQ(Base64::dataWithBase64EncodedString(encoded), bytesOf(plain)) << encoded;
    }
    EXPECT_EQ(Base64::base64EncodedString(Bytes{}), std::nullopt);
    EXPECT_EQ(Base64::base64EncodedString(std::string("用户")), "55So5oi3");
    EXPECT_EQ(Base64::base64DecodedString("55So5oi3"), "用户");
}

TEST(Base64Test, DecodingSkipsWhatIsNotInTheAlphabet) {
    EXPECT_EQ(Base64::dataWithBase64EncodedString("YW Jj\r\n"), bytesOf("abc"));
    // Characters outside ASCII are skipped whole: none of their bytes counts as a digit.
    EXPECT_EQ(Base64::dataWithBase64EncodedString("YW中Jj"), bytesOf("abc"));
    // Neither byte starts a valid UTF-8 character here, and skipping them must not swallow the Y
    // that follows.
    EXPECT_EQ(Base64::dataWithBase64EncodedString("\xC1\xC2YQ"), bytesOf("a"));
    EXPECT_EQ(Base64::dataWithBase64EncodedString("中文"), std::nullopt);
    EXPECT_EQ(Base64::dataWithBase64EncodedString("YQ=="), bytesOf("a"));
    // Padding is optional: two digits carry 12 bits, the first 8 make the byte and the other 4 are
    // dropped.
    EXPECT_EQ(Base64::dataWithBase64EncodedString("YQ"), bytesOf("a"));
    EXPECT_EQ(Base64::dataWithBase64EncodedString("YWI"), bytesOf("ab"));
    EXPECT_EQ(Base64::dataWithBase64EncodedString("YWJjZ"), bytesOf("abc"));  // a lone value gives nothing
    EXPECT_EQ(Base64::dataWithBase64EncodedString("===="), std::nullopt);
    EXPECT_EQ(Base64::dataWithBase64EncodedString(""), std::nullopt);
    EXPECT_EQ(Base64::dataWithBase64EncodedString("Y"), std::nullopt);
    EXPECT_EQ(Base64::stringWithBase64EncodedString("/w=="), std::nullopt);  // 0xFF is no UTF-8 text
}

TEST(Base64Test, WrapsFullGroupsOnly) {
    Bytes nine = bytesOf("abcdefghi");  // 12 characters of full groups
    // The width is rounded down to whole groups of four, so 7 wraps like 4. A break follows each
    // filled line, even the last one; at 8 the final four characters do not fill a line and get
    // none. A width under 4 turns wrapping off.
    EXPECT_EQ(Base64::base64EncodedStringWithWrapWidth(nine, 4), "YWJj\r\nZGVm\r\nZ2hp\r\n");
    EXPECT_EQ(Base64::base64EncodedStringWithWrapWidth(nine, 7), "YWJj\r\nZGVm\r\nZ2hp\r\n");
    EXPECT_EQ(Base64::base64EncodedStringWithWrapWidth(nine, 8), "YWJjZGVm\r\nZ2hp");
    EXPECT_EQ(Base64::base64EncodedStringWithWrapWidth(nine, 3), "YWJjZGVmZ2hp");
    Bytes ten = bytesOf("abcdefghij");
    EXPECT_EQ(Base64::base64EncodedStringWithWrapWidth(ten, 4), "YWJj\r\nZGVm\r\nZ2hp\r\nag==");
    EXPECT_EQ(Base64::dataWithBase64EncodedString(*Base64::base64EncodedStringWithWrapWidth(ten, 4)), ten);
}

TEST(Base64Test, RoundTripsEveryLength) {
    Bytes data;
    for (int length = 1; length < 70; ++length) {
        // One more byte per round covers each remainder of the length modulo 3; the cast wraps, so
        // 7 * 37 = 259 is stored as 3.
        data.push_back(static_cast<uint8_t>(length * 37));
        auto encoded = Base64::base64EncodedStringWithWrapWidth(data, 16);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(Base64::dataWithBase64EncodedString(*encoded), data) << length;
    }
}

}  // namespace
