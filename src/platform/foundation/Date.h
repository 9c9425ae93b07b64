#pragma once
// Dates: a wall-clock instant with calendar fields, and formatting and parsing of ICU
// patterns such as "yyyyMMddHHmmss" or "yyyy-MM-dd HH:mm:ss".
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct DateComponents {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int weekday = 0;  // 1 = Sunday ... 7 = Saturday
};

class Date {
public:
    Date() = default;
    explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}

    static Date now();  // from Clock::wallNow()
    static std::optional<Date> fromComponents(const DateComponents& components,
                                              std::string_view timeZone = "");

    double timeIntervalSince1970() const { return seconds_; }
    Date addingSeconds(double seconds) const { return Date(seconds_ + seconds); }
    // The same wall time a number of calendar days later (earlier when negative), across
    // month and year ends and daylight-saving changes of the zone.
    Date addingDays(int days, std::string_view timeZone = "") const;

    // An empty time zone means the process's default zone (see setDefaultTimeZone).
    DateComponents components(std::string_view timeZone = "") const;
    std::string format(std::string_view pattern, std::string_view timeZone = "") const;
    static std::optional<Date> parse(std::string_view text, std::string_view pattern,
                                     std::string_view timeZone = "");

    // "Asia/Shanghai", "UTC", ... ; empty restores the system's zone.
    static void setDefaultTimeZone(std::string_view timeZone);

    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;

private:
    double seconds_ = 0;
};

}  // namespace platform
