#include "platform/foundation/Base64.h"

#include <gtest/gtest.h>

#include <optional>

namespace platform {
namespace {

// The skipping decoder and the encoder are exercised through the core's Base64 class; this
// is the strict reading that property lists use.
TEST(Base64Test, StrictDecodingRefusesWhatIsNotBase64) {
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"YWJj", "abc"},
        {" YW\r\n Jj\t", "abc"},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YQ", "a"},
        {"", ""},
        {"YQ==YQ==", std::nullopt},  // a value after the padding
        {"YW@j", std::nullopt},
        {"YW\xE4\xB8\xADJj", std::nullopt},  // non-ASCII bytes are no digits
        {"YW-_", std::nullopt},             // the URL alphabet is another one
    };
    for (const auto& [text, expected] : cases) {
        auto decoded = Base64::decodeStrict(text);
        ASSERT_EQ(decoded.has_value(), expected.has_value()) << text;
        if (decoded) {
            EXPECT_EQ(stringFromBytes(*decoded), *expected) << text;
        }
    }
}

TEST(Base64Test, EncodesEveryTailLength) {
    EXPECT_EQ(Base64::encode(std::string_view("")), "");
    EXPECT_EQ(Base64::encode(Bytes{0xFB}), "+w==");
    EXPECT_EQ(Base64::encode(Bytes{0xFB, 0xFF}), "+/8=");
    EXPECT_EQ(Base64::encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
}

}  // namespace
}  // namespace platform
