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

std::string jsonNestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// {"a":[{"a":[...]}]}: objects and arrays alternate, depth counting both.
std::string jsonNestedMixed(int depth) {
    std::string open, close;
    for (int level = 0; level < depth; ++level) {
        open += level % 2 == 0 ? "{\"a\":" : "[";
        close += level % 2 == 0 ? '}' : ']';
    }
    return open + "1" + std::string(close.rbegin(), close.rend());
}

// Nesting is bounded while the text is read, so no value that a recursive copy, comparison
// or print could not walk is ever handed out; deeper text is refused and says why.
TEST(JsonTest, NestingDepthTable) {
    using F = JsonParseFailure;
    struct Case {
        std::string name;
        std::string text;
        std::optional<F> failure;  // nothing: parsed
    };
    const Case cases[] = {
        {"arrays just under", jsonNestedArrays(kJsonMaxDepth - 1), std::nullopt},
        {"arrays at the bound", jsonNestedArrays(kJsonMaxDepth), std::nullopt},
        {"arrays just over", jsonNestedArrays(kJsonMaxDepth + 1), F::TooDeep},
        {"arrays 200,000 deep", jsonNestedArrays(200000), F::TooDeep},
        {"mixed at the bound", jsonNestedMixed(kJsonMaxDepth), std::nullopt},
        {"mixed just over", jsonNestedMixed(kJsonMaxDepth + 1), F::TooDeep},
        {"mixed 200,000 deep", jsonNestedMixed(200000), F::TooDeep},
        {"never closed, 200,000 deep", std::string(200000, '['), F::TooDeep},
        {"siblings each at the bound", "[" + jsonNestedArrays(kJsonMaxDepth - 1) + "," + jsonNestedArrays(kJsonMaxDepth - 1) + "]",
         std::nullopt},
        {"malformed under the bound", std::string(kJsonMaxDepth, '['), F::NotJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        F failure = c.failure == F::NotJson ? F::TooDeep : F::NotJson;
        auto parsed = parseJson(c.text, &failure);
        EXPECT_EQ(parsed.has_value(), !c.failure);
        if (c.failure) {
            EXPECT_EQ(failure, *c.failure);
        }
        if (!parsed) continue;
        const Json copy = *parsed;  // every value handed out can be copied, compared and printed
        EXPECT_EQ(copy, *parsed);
        EXPECT_EQ(parseJson(dumpJson(copy)), copy);
    }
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
