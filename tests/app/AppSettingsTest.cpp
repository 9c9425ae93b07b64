// Settings read from a JSON file: missing keys keep the embedded peers' defaults, anything
// malformed is refused with a message naming the fault.
#include <gtest/gtest.h>

#include <string>

#include "app/AppSettings.h"
#include "platform/foundation/Paths.h"

namespace {

// Every call writes the same file in the temporary folder, so a second call replaces the first
// text; read the settings back before writing the next ones. A failed write marks the test as
// failed but still returns the path.
std::filesystem::path writeSettings(const std::string& text) {
    const auto path = platform::Paths::tmp() / "settings.json";
    EXPECT_TRUE(platform::Paths::writePrivateFile(path, std::string_view(text)));
    return path;
}

TEST(AppSettingsTest, EmptyObjectKeepsTheEmbeddedPeersDefaults) {
    std::string error;
    const auto settings = pos::AppSettings::fromJsonFile(writeSettings("{}"), &error);
    // Stops here when the file was refused, because the lines below dereference the optional.
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->tradeHost, "127.0.0.1");
    EXPECT_EQ(settings->tradePort, 29100);
    EXPECT_EQ(settings->kmsHost, "127.0.0.1");
    EXPECT_EQ(settings->kmsPort, 29110);
    // The default is an empty text, not an absent value; the table of named programs below relies
    // on an empty address counting as not named.
    EXPECT_EQ(settings->memberBaseURL, "");
    EXPECT_EQ(settings->updateAuthority, "");
    EXPECT_EQ(settings->hotline, "4008000000");
}

TEST(AppSettingsTest, EveryKeyIsRead) {
    // The two ports sit on the ends of the accepted range, 1 and 65535, while the refused cases
    // take 0 and 65536 just outside it. The unknown key is there to show that it does not get the
    // file refused, and the null pointer that a caller may do without the message.
    const auto settings = pos::AppSettings::fromJsonFile(
        writeSettings(R"({"tradeHost":"10.1.2.3","tradePort":1,"kmsHost":"kms.example","kmsPort":65535,
            "memberBaseURL":"http://127.0.0.1:8092","updateServerURL":"http://u","updateAuthority":"/a.der","feedbackServerURL":"http://f",
            "hotline":"400-000-0000","unknownKey":true})"),
        nullptr);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->tradeHost, "10.1.2.3");
    EXPECT_EQ(settings->tradePort, 1);
    EXPECT_EQ(settings->kmsHost, "kms.example");
    EXPECT_EQ(settings->kmsPort, 65535);
    EXPECT_EQ(settings->memberBaseURL, "http://127.0.0.1:8092");
    EXPECT_EQ(settings->updateServerURL, "http://u");
    EXPECT_EQ(settings->updateAuthority, "/a.der");
    EXPECT_EQ(settings->feedbackServerURL, "http://f");
    EXPECT_EQ(settings->hotline, "400-000-0000");
}

TEST(AppSettingsTest, OneKeyGivenLeavesTheOthersAtTheirDefaults) {
    // One port of the pair is given, so a reader that reset or demanded both together would fail
    // on the trade port, which has to stay 29100.
    const auto settings = pos::AppSettings::fromJsonFile(writeSettings(R"({"kmsPort":4000})"), nullptr);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->kmsPort, 4000);
    EXPECT_EQ(settings->tradePort, 29100);
    EXPECT_EQ(settings->tradeHost, "127.0.0.1");
}

// A file names only the programs it has keys for; every other one stays the embedded peer (a
// file with the feedback service alone must not take the payment host away).
TEST(AppSettingsTest, AFileNamesOnlyTheProgramsItHasKeysFor) {
    using Named = pos::AppSettings::Named;
    // Compares flag by flag; a flag added to the struct has to be added here too, or a wrong value
    // in it would go unnoticed.
    const auto same = [](const Named& a, const Named& b) {
        return a.tradeHosts == b.tradeHosts && a.memberSystem == b.memberSystem && a.updateServer == b.updateServer &&
               a.feedbackService == b.feedbackService;
    };
    // Either trade key is enough for the shared trade flag: a port alone sets it, and so does the
    // key host alone. The hotline sets no flag, and a member address that is present but empty
    // leaves its flag false.
    const struct {
        const char* text;
        Named named;
    } cases[] = {
        {"{}", {}},
        {R"({"feedbackServerURL":"http://f"})", {.feedbackService = true}},
        {R"({"updateServerURL":"http://u","hotline":"400"})", {.updateServer = true}},
        {R"({"memberBaseURL":""})", {}},
        {R"({"memberBaseURL":"http://m"})", {.memberSystem = true}},
        {R"({"tradePort":4000})", {.tradeHosts = true}},
        {R"({"kmsHost":"kms.example","feedbackServerURL":"http://f"})", {.tradeHosts = true, .feedbackService = true}},
    };
    for (const auto& c : cases) {
        // All flags start true so that the call has to clear those the file does not name.
        // Starting from false, the "{}" case would pass even if the call never touched the struct.
        Named named{true, true, true, true};
        std::string error;
        ASSERT_TRUE(pos::AppSettings::fromJsonFile(writeSettings(c.text), &error, &named)) << error;
        EXPECT_TRUE(same(named, c.named)) << c.text;
    }
}

// The message part is searched for inside the whole message, so a case may give just a piece of
// it, as the one for port -1 does.
struct Refused {
    const char* text;
    const char* messagePart;
};

class AppSettingsRefusedTest : public ::testing::TestWithParam<Refused> {};

// Checks the message as well as the refusal, so a text turned down for a different reason than the
// expected one still fails.
TEST_P(AppSettingsRefusedTest, IsRefusedWithAMessage) {
    std::string error;
    EXPECT_FALSE(pos::AppSettings::fromJsonFile(writeSettings(GetParam().text), &error));
    EXPECT_NE(error.find(GetParam().messagePart), std::string::npos) << error;
}

// Each entry runs as a test of its own. A cut-off object, an empty file and an array share one
// message. A number in quotes is not converted, a fraction is not rounded, and null is refused
// rather than treated as a missing key.
INSTANTIATE_TEST_SUITE_P(Cases, AppSettingsRefusedTest,
                         ::testing::Values(Refused{"{\"tradePort\": 29100", "not a JSON object"},
                                           Refused{"", "not a JSON object"}, Refused{"[1, 2]", "not a JSON object"},
                                           Refused{R"({"tradePort": 0})", "\"tradePort\" is outside 1..65535"},
                                           Refused{R"({"kmsPort": 65536})", "\"kmsPort\" is outside 1..65535"},
                                           Refused{R"({"tradePort": -1})", "\"tradePort\" is outside"},
                                           Refused{R"({"tradePort": "29100"})", "\"tradePort\" is not a whole number"},
                                           Refused{R"({"kmsPort": 29110.5})", "\"kmsPort\" is not a whole number"},
                                           Refused{R"({"tradeHost": 7})", "\"tradeHost\" is not a text"},
                                           Refused{R"({"hotline": null})", "\"hotline\" is not a text"}));

// The name differs from the one the helper writes, so files left by the other tests do not get in
// the way.
TEST(AppSettingsTest, MissingFileIsRefused) {
    std::string error;
    EXPECT_FALSE(pos::AppSettings::fromJsonFile(platform::Paths::tmp() / "no-such-settings.json", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
