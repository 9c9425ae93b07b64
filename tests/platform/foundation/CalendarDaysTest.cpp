// Calendar day arithmetic across month, year and daylight-saving boundaries, and the wall
// clock's test offset that moves "today".
#include <gtest/gtest.h>

#include <chrono>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"

namespace platform {
namespace {

// The wall offset and the default zone are set through static calls and outlive a test, so both
// are put back after each one; otherwise a later test would see a moved "today" or another zone.
class CalendarDaysTest : public ::testing::Test {
protected:
    void TearDown() override {
        Clock::setWallOffset({});
        Date::setDefaultTimeZone("");
    }
    // The minute is fixed at 30, which is why the expected times end in :30. The result is
    // dereferenced unchecked, so pass only components and zones that form a real date.
    static Date at(int y, int m, int d, int h, std::string_view zone) {
        return *Date::fromComponents({y, m, d, h, 30, 0, 0}, zone);
    }
};

TEST_F(CalendarDaysTest, AddingDaysKeepsTheWallTimeAcrossCalendarEdges) {
    struct Case {
        const char* zone;
        int y, m, d, days;
        const char* expected;
    };
    const Case cases[] = {
        {"Asia/Shanghai", 2024, 3, 1, -2, "2024-02-28 10:30"},     // leap February
        {"Asia/Shanghai", 2023, 3, 1, -1, "2023-02-28 10:30"},
        {"Asia/Shanghai", 2024, 12, 31, 1, "2025-01-01 10:30"},
        {"Asia/Shanghai", 2025, 1, 1, -2, "2024-12-30 10:30"},
        {"Asia/Shanghai", 2024, 1, 31, 30, "2024-03-01 10:30"},
        {"Europe/Berlin", 2024, 3, 30, 1, "2024-03-31 10:30"},     // a 23-hour day
        {"Europe/Berlin", 2024, 10, 26, 1, "2024-10-27 10:30"},    // a 25-hour day
        {"UTC", 2024, 5, 5, 0, "2024-05-05 10:30"},
    };
    for (const auto& c : cases) {
        // Adding days times 86400 seconds would fail the Berlin rows: 30 March would lead to 11:30
        // and 26 October to 09:30, since the clocks change overnight.
        const Date later = at(c.y, c.m, c.d, 10, c.zone).addingDays(c.days, c.zone);
        EXPECT_EQ(later.format("yyyy-MM-dd HH:mm", c.zone), c.expected) << c.zone << " " << c.m << "/" << c.d;
    }
}

TEST_F(CalendarDaysTest, AddingDaysUsesTheDefaultZoneWhenNoneIsGiven) {
    Date::setDefaultTimeZone("Asia/Shanghai");
    // 23:30 in Shanghai on 28 February is 15:30 UTC: one day later is 29 February locally.
    const Date late = at(2024, 2, 28, 23, "Asia/Shanghai");
    EXPECT_EQ(late.addingDays(1).format("yyyyMMdd"), "20240229");
    // The days are still added in the default zone; only the printing is in UTC, where 23:30 in
    // Shanghai is 15:30 on the same date.
    EXPECT_EQ(late.addingDays(1).format("yyyyMMdd", "UTC"), "20240229");
    EXPECT_EQ(late.addingDays(2).format("yyyyMMdd"), "20240301");
}

TEST_F(CalendarDaysTest, WallOffsetMovesNowAndLeavesLogicalTimeAlone) {
    const auto target = at(2024, 3, 1, 9, "UTC");
    const auto realNow = std::chrono::system_clock::now();
    // The target is in floating-point seconds, which do not convert implicitly to the system
    // clock's integral ticks, hence the explicit cast.
    const auto wanted = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(target.timeIntervalSince1970())));
    const TimePoint logicalBefore = Clock::now();
    // The offset is a difference, not a date: real now plus it gives 09:30 on 1 March, hours away
    // from midnight, so a slow run does not change the day.
    Clock::setWallOffset(wanted - realNow);
    EXPECT_EQ(Date::now().format("yyyy-MM-dd", "UTC"), "2024-03-01");
    EXPECT_EQ(Date::now().addingDays(-2, "UTC").format("yyyy-MM-dd", "UTC"), "2024-02-28");
    EXPECT_LT(toSeconds(Clock::now() - logicalBefore), 60.0);
    Clock::setWallOffset({});
    EXPECT_NEAR(Date::now().timeIntervalSince1970(),
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(), 5.0);
}

}  // namespace
}  // namespace platform
