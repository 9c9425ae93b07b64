#pragma once
// Time zones by name: the names the platform knows, the device's local zone and a zone's
// abbreviation at a date.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

namespace platform {

class TimeZone {
public:
    explicit TimeZone(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    bool operator==(const TimeZone&) const = default;
    // The zone of that name; none when the time-zone library does not know it.
    static std::optional<TimeZone> named(const std::string& name);
    static TimeZone local() { return TimeZone(localName()); }
    std::string abbreviation(Date at) const { return abbreviation(name_, at); }

    // The location zones of the time-zone database by their full names ("Europe/Paris",
    // "America/Argentina/Buenos_Aires"), sorted, and "GMT".
    static const std::vector<std::string>& knownTimeZoneNames();
    // The name of the process's default zone (Date::setDefaultTimeZone).
    static std::string localName();
    // True for a name the time-zone library can resolve.
    static bool isKnown(const std::string& name);
    // "CST", "GMT+8", ...: the short name of the zone at that date.
    static std::string abbreviation(const std::string& name, Date at);

private:
    std::string name_;
};

}  // namespace platform
