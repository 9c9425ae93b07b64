/*
 * Checks that points in time turn into text and calendar fields and back, in several time zones.
 * Most tests start from one fixed instant, a leap day whose local hour and date differ between
 * zones, and compare against values worked out by hand. Parsing is held to strict rules: text that
 * misses the pattern or names an impossible date gives an empty optional, not a nearby date. The
 * default time zone is state shared by the whole process, so the fixture resets it after each
 * test.
 */
#include "platform/foundation/Date.h"

#include <gtest/gtest.h>

#include <chrono>

namespace platform {
namespace {

// 2024-02-29 15:04:05 UTC, a leap day that is 23:04:05 in Shanghai.
constexpr double kLeapDay = 1709219045;

// Without the reset, a zone chosen by one test would still apply to later calls that name no zone.
class DateTest : public ::testing::Test {
protected:
    void TearDown() override { Date::setDefaultTimeZone(""); }
};

TEST_F(DateTest, FormatsThePatternsInUse) {
    const Date date(kLeapDay);
    // Every row formats the same instant, so only pattern and zone vary. 15:04:05 UTC becomes
    // 23:04:05 at eight hours ahead in Shanghai and 10:04:05 at five hours behind in New York.
    struct Case { const char* pattern; const char* zone; const char* expected; };
    const Case cases[] = {
        {"yyyyMMddHHmmss", "Asia/Shanghai", "20240229230405"},
        {"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", "2024-02-29 23:04:05"},
        {"MMdd", "Asia/Shanghai", "0229"},
        {"HHmmss", "Asia/Shanghai", "230405"},
        {"yyyyMMddHHmmss", "UTC", "20240229150405"},
        {"yyyy-MM-dd HH:mm:ss", "America/New_York", "2024-02-29 10:04:05"},
        {"yyyy年MM月dd日", "Asia/Shanghai", "2024年02月29日"},
        {"yyyy-MM-dd'T'HH:mm:ss.SSS", "UTC", "2024-02-29T15:04:05.000"},
        {"EEE", "UTC", "Thu"},  // fixed English names whatever the user's language
    };
    for (const auto& c : cases) EXPECT_EQ(date.format(c.pattern, c.zone), c.expected) << c.pattern << " " << c.zone;
    // A quarter of a second has an exact binary form, so the expected 250 milliseconds do not
    // hinge on rounding.
    EXPECT_EQ(Date(kLeapDay + 0.25).format("HH:mm:ss.SSS", "UTC"), "15:04:05.250");
    // One second before the epoch belongs to the previous day and year. Splitting it into day and
    // time must round down, because rounding towards zero would land on 1970-01-01.
    EXPECT_EQ(Date(-1).format("yyyyMMddHHmmss", "UTC"), "19691231235959");
}

TEST_F(DateTest, ParsesOnlyTextThatMatchesThePatternExactly) {
    struct Case { const char* text; const char* pattern; std::optional<double> seconds; };
    // An empty optional marks text that must be refused. The texts are read as Shanghai time,
    // eight hours ahead of UTC, which is why 08:00:00 on 1 January 1970 comes out as 0.
    const Case cases[] = {
        {"20240229230405", "yyyyMMddHHmmss", kLeapDay},
        {"2024-02-29 23:04:05", "yyyy-MM-dd HH:mm:ss", kLeapDay},
        {"19700101080000", "yyyyMMddHHmmss", 0},
        {"20231231235959", "yyyyMMddHHmmss", 1704038399},
        {"2023022923", "yyyyMMddHH", std::nullopt},         // no 29 February in 2023
        {"20241301000000", "yyyyMMddHHmmss", std::nullopt}, // month 13
        {"20240230000000", "yyyyMMddHHmmss", std::nullopt},
        {"20240229240000", "yyyyMMddHHmmss", std::nullopt}, // hour 24
        {"20240229236000", "yyyyMMddHHmmss", std::nullopt}, // minute 60
        {"2024022923040", "yyyyMMddHHmmss", std::nullopt},  // one digit short
        {"20240229230405x", "yyyyMMddHHmmss", std::nullopt},
        {"2024-02-29", "yyyy-MM-dd HH:mm:ss", std::nullopt},
        {"2024/02/29 23:04:05", "yyyy-MM-dd HH:mm:ss", std::nullopt},
        {"", "yyyyMMddHHmmss", std::nullopt},
        {"abcdefghijklmn", "yyyyMMddHHmmss", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = Date::parse(c.text, c.pattern, "Asia/Shanghai");
        // Stops the test when only one side has a value, so the dereference of `c.seconds` below
        // is reached only when both have one.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(parsed->timeIntervalSince1970(), *c.seconds) << c.text;
        }
    }
}

TEST_F(DateTest, ShortPatternsParseIntoTheEpochYear) {
    // "MMdd" and "HHmmss" carry no year or day: the missing fields come from 1970-01-01.
    auto monthDay = Date::parse("0301", "MMdd", "UTC");
    ASSERT_TRUE(monthDay.has_value());
    EXPECT_EQ(monthDay->format("yyyy-MM-dd HH:mm:ss", "UTC"), "1970-03-01 00:00:00");
    // The same month and day are accepted with the year 2024 in other tests, so the refusal comes
    // from the year filled in, not from the text.
    EXPECT_FALSE(Date::parse("0229", "MMdd", "UTC").has_value());  // 1970 is no leap year
    EXPECT_FALSE(Date::parse("1301", "MMdd", "UTC").has_value());
    auto time = Date::parse("230405", "HHmmss", "UTC");
    ASSERT_TRUE(time.has_value());
    // 82800 + 240 + 5 = 83045 seconds into the epoch day.
    EXPECT_DOUBLE_EQ(time->timeIntervalSince1970(), 23 * 3600 + 4 * 60 + 5);
}

TEST_F(DateTest, FormatThenParseRoundTripsInEveryZone) {
    // Kolkata and Chatham are offset from UTC by hours and a part of an hour, which catches
    // arithmetic that works in whole hours only.
    for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York", "Asia/Kolkata", "Pacific/Chatham"}) {
        for (double t : {0.0, kLeapDay, 1893456000.0 /* 2030 */, 951782400.0 /* 2000-02-29 */}) {
            // The text carries no zone, so the same one must be given for parsing. The pattern
            // also drops fractions, so only whole seconds can survive the round trip.
            const std::string text = Date(t).format("yyyyMMddHHmmss", zone);
            auto parsed = Date::parse(text, "yyyyMMddHHmmss", zone);
            ASSERT_TRUE(parsed.has_value()) << zone << " " << text;
            EXPECT_DOUBLE_EQ(parsed->timeIntervalSince1970(), t) << zone << " " << text;
        }
    }
}

TEST_F(DateTest, ComponentsAndBack) {
    const DateComponents c = Date(kLeapDay).components("Asia/Shanghai");
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 29);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.minute, 4);
    EXPECT_EQ(c.second, 5);
    EXPECT_EQ(c.weekday, 5);  // Thursday
    EXPECT_EQ(Date(kLeapDay).components("UTC").hour, 15);
    // Nine hours after 23:04:05 is 08:04:05 on 1 March in Shanghai, so the weekday has to move on
    // with the local date.
    EXPECT_EQ(Date(kLeapDay + 9 * 3600).components("Asia/Shanghai").weekday, 6);  // past midnight: Friday

    auto back = Date::fromComponents(c, "Asia/Shanghai");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, Date(kLeapDay));

    // Each set of fields has a single value out of range. They must be refused, not carried over:
    // 29 February 2023 may not turn into 1 March.
    for (DateComponents bad : {DateComponents{2023, 2, 29, 0, 0, 0}, DateComponents{2024, 13, 1, 0, 0, 0},
                               DateComponents{2024, 0, 1, 0, 0, 0}, DateComponents{2024, 1, 1, 24, 0, 0},
                               DateComponents{2024, 1, 1, 0, -1, 0}}) {
        EXPECT_FALSE(Date::fromComponents(bad, "UTC").has_value()) << bad.year << "-" << bad.month << "-" << bad.day;
    }
}

TEST_F(DateTest, DefaultTimeZoneAppliesWhenNoneIsGiven) {
    // The date is built before a default zone is chosen and still follows both later choices, so
    // the zone is looked up at the call and is not kept in the date.
    const Date date(kLeapDay);
    Date::setDefaultTimeZone("Asia/Shanghai");
    EXPECT_EQ(date.format("HHmmss"), "230405");
    EXPECT_EQ(date.components().hour, 23);
    // Comparing the optional with a date also covers a failed parse, because an empty optional
    // never equals a value.
    EXPECT_EQ(Date::parse("20240229230405", "yyyyMMddHHmmss"), date);
    EXPECT_EQ(date.format("HHmmss", "UTC"), "150405");  // an explicit zone still wins

    Date::setDefaultTimeZone("UTC");
    EXPECT_EQ(date.format("HHmmss"), "150405");
    EXPECT_EQ(Date::parse("20240229150405", "yyyyMMddHHmmss"), date);
}

// The reading is bracketed by two readings of the system clock, with a millisecond of slack on
// either side for differences in rounding.
TEST_F(DateTest, NowFollowsTheWallClock) {
    const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double now = Date::now().timeIntervalSince1970();
    const double after = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now, before - 0.001);
    EXPECT_LE(now, after + 0.001);
    EXPECT_LT(Date(1), Date(2));
    EXPECT_EQ(Date(5).addingSeconds(-5), Date(0));
}

}  // namespace
}  // namespace platform
