#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(JsonTest, ParseAcceptsOneCompleteValue) {
    struct Case { std::string text; std::optional<Json> expected; };
    const Case cases[] = {
        {R"({"return_code":"00","amount":"000000000100"})", Json{{"return_code", "00"}, {"amount", "000000000100"}}},
        {" [1, 2.5, true, null] ", Json::array({1, 2.5, true, nullptr})},
        {R"("\u4e2d\ud83d\ude00")", Json("中😀")},
        {"18446744073709551615", Json(18446744073709551615ULL)},
        {"-9223372036854775808", Json(INT64_MIN)},
        {"0", Json(0)},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"{", std::nullopt},
        {"{\"a\":1", std::nullopt},
        {"[1,]", std::nullopt},
        {"{\"a\":1,}", std::nullopt},
        {"{'a':1}", std::nullopt},
        {"1 2", std::nullopt},
        {"{} x", std::nullopt},
        {"NaN", std::nullopt},
        {"01", std::nullopt},
        {"\"\\ud800\"", std::nullopt},         // lone surrogate escape
        {"\"a\x01\"", std::nullopt},            // raw control character
        {"\"\xff\xfe\"", std::nullopt},         // invalid UTF-8 inside a string
        {std::string("{\"a\":1}\0", 8), std::nullopt},           // trailing NUL byte
        {std::string("{\"a\":1}\0{\"b\"", 12), std::nullopt},  // ... hiding trailing junk
    };
    for (const auto& c : cases) EXPECT_EQ(parseJson(c.text), c.expected) << ::testing::PrintToString(c.text);
}

TEST(JsonTest, DeepNestingNeitherThrowsNorCrashes) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto parsed = parseJson(deep);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->is_array());
    EXPECT_EQ(parseJson(std::string(100000, '[')), std::nullopt);
}

TEST(JsonTest, NumberOverflowIsNotAValue) {
    // A number too large for a double is refused rather than turned into infinity.
    EXPECT_EQ(parseJson("1e400"), std::nullopt);
    EXPECT_EQ(parseJson("[1e400]"), std::nullopt);
}

TEST(JsonTest, DumpKeepsChineseAndReplacesInvalidUtf8) {
    EXPECT_EQ(dumpJson(Json{{"name", "测试商户"}}), R"({"name":"测试商户"})");
    EXPECT_EQ(dumpJson(Json("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"");
    EXPECT_EQ(dumpJson(Json("\xe4\xb8")), "\"\xEF\xBF\xBD\"");  // cut-off character at the end
    EXPECT_EQ(dumpJson(Json{{"k", "line\n\"q\""}}), R"({"k":"line\n\"q\""})");
    EXPECT_EQ(dumpJson(Json::array({1, 2}), 2), "[\n  1,\n  2\n]");
}

TEST(JsonTest, DumpThenParseRoundTrips) {
    const Json value = {{"list", {1, -2, 3.25, "四"}}, {"nested", {{"empty", Json::object()}, {"none", nullptr}}},
                        {"big", 9007199254740993LL}};
    EXPECT_EQ(parseJson(dumpJson(value)), value);
    EXPECT_EQ(parseJson(dumpJson(value, 4)), value);
}

}  // namespace
}  // namespace platform
