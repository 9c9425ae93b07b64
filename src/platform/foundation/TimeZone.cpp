/*
 * Lists zone names from the system's zone table, or from ICU when that yields none, and answers
 * questions about single names through ICU and Date. isKnown asks ICU and not the list, so a name
 * can resolve without being listed.
 */
#include "platform/foundation/TimeZone.h"

#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace platform {

namespace {

// The database's own list of location zones, one tab-separated line per zone.
std::vector<std::string> zonesFromZoneTable() {
    std::vector<std::string> names;
    std::ifstream in("/usr/share/zoneinfo/zone.tab");
    std::string line;
    // A file that cannot be opened ends this loop at once, and the empty result sends the caller
    // to the library's list.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string country, coordinates, name;
        // The name is the third field and may be followed by a further one, so it is read up to a
        // tab or the line's end.
        if (std::getline(fields, country, '\t') && std::getline(fields, coordinates, '\t') &&
            std::getline(fields, name, '\t') && !name.empty())
            names.push_back(name);
    }
    return names;
}

// Without the database's table, the time-zone library's location zones.
std::vector<std::string> zonesFromLibrary() {
    std::vector<std::string> names;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> ids(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
    if (U_FAILURE(status) || !ids) return names;
    int32_t length = 0;
    while (const char* id = ids->next(&length, status)) {
        if (U_FAILURE(status)) break;
        names.emplace_back(id, static_cast<size_t>(length));
    }
    return names;
}

}  // namespace

const std::vector<std::string>& TimeZone::knownTimeZoneNames() {
    // Built once, on the first call, even when several threads ask together; the returned
    // reference stays valid afterwards.
    static const std::vector<std::string> names = [] {
        auto list = zonesFromZoneTable();
        if (list.empty()) list = zonesFromLibrary();
        std::sort(list.begin(), list.end());
        // std::unique drops only neighbouring duplicates, so the sort has to come first.
        list.erase(std::unique(list.begin(), list.end()), list.end());
        // Added after the sort, so "GMT" is the last entry and not in alphabetical place.
        list.push_back("GMT");
        return list;
    }();
    return names;
}

// The zone's identifier pattern, formatted in the process's default zone.
std::string TimeZone::localName() { return Date::now().format("VV"); }

std::optional<TimeZone> TimeZone::named(const std::string& name) {
    if (!isKnown(name)) return std::nullopt;
    return TimeZone(name);
}

bool TimeZone::isKnown(const std::string& name) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
    // For a name it cannot resolve, ICU returns its "unknown" zone, not null. That zone keeps
    // GMT's time but has its own identifier, so "GMT" itself still counts as known.
    return zone && *zone != icu::TimeZone::getUnknown();
}

std::string TimeZone::abbreviation(const std::string& name, Date at) {
    return at.format("z", name);
}

}  // namespace platform
