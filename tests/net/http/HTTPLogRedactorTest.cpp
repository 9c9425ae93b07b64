// What the HTTP log keeps of a member-system value: long digit runs masked, secret
// members left out, everything else as it was.
#include <gtest/gtest.h>

#include "net/http/HTTPLogRedactor.h"

using namespace pos;
using platform::Json;

TEST(HTTPLogRedactorTest, DigitRunsOfCardNumberLengthAreMasked) {
    // A run of 13 to 19 digits keeps its first 6 and last 4, with one star for each digit between:
    // 16 digits give 6 + 6 stars + 4. The length never changes, and any other character ends a
    // run.
    const std::pair<std::string, std::string> table[] = {
        {"123456789012", "123456789012"},                    // 12 digits: not a card number
        {"1234567890123", "123456***0123"},                  // 13
        {"6222020000001234", "622202******1234"},            // 16
        {"6222020000001234567", "622202*********4567"},      // 19
        {"62220200000012345678", "********************"},    // longer runs are hidden whole
        {"pan=6222020000001234=2812", "pan=622202******1234=2812"},
        {"a 6222020000001234, b 6228480000005678", "a 622202******1234, b 622848******5678"},
        {"", ""},
    };
    for (const auto& [text, masked] : table) EXPECT_EQ(HTTPLogRedactor::maskedCardNumbers(text), masked) << text;
}

TEST(HTTPLogRedactorTest, SecretMembersAreLeftOutAtEveryDepth) {
    // Secret members sit at the top, in a nested object and inside an array's rows. cardNo is a
    // number here and has to come back as masked text, while the 12-digit amount is too short to
    // be masked.
    Json answer = {
        {"code", "0000"},
        {"password", "x"},
        {"obj", {{"quota", "0000000001_10"}, {"mpassword", "y"}, {"signature", "AAAA"}}},
        {"rows", Json::array({{{"inpan", "6222020000001234"}, {"dateExpr", "2812"}, {"amount", "000000001000"},
                               {"cardNo", 6228480000005678}, {"track2", "x"}, {"pin", "x"}}})},
    };
    Json expected = {
        {"code", "0000"},
        {"obj", {{"quota", "0000000001_10"}}},
        {"rows", Json::array({{{"inpan", "622202******1234"}, {"amount", "000000001000"}, {"cardNo", "622848******5678"}}})},
    };
    EXPECT_EQ(HTTPLogRedactor::redacted(answer), expected);
    // A value that is neither object nor array has no members to drop and passes through.
    EXPECT_EQ(HTTPLogRedactor::redacted(Json(1)), Json(1));
}
