/*
 * Converts between an instant held as seconds since 1970 and calendar fields or text, using ICU.
 * Each call builds its own calendar or formatter, so the default zone, guarded by its mutex, is
 * the only state that changes between calls. Both builders get their zone from zoneFor, and
 * instants cross into ICU as milliseconds. Failures come back as nullopt, empty text, zeroed
 * components or, from addingDays, the unchanged date.
 */
#include "platform/foundation/Date.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/foundation/Clock.h"

namespace platform {

namespace {

std::mutex defaultZoneMutex;
std::string defaultZoneId;  // empty: the system's zone

// Fixed-format patterns must not change with the user's language or region.
const icu::Locale& fixedLocale() {
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

// An empty id falls back to the default zone, and an empty default to the host's. ICU answers an
// id it does not know with a zone that behaves as GMT, not with an error, so a misspelt name
// shifts times silently.
std::unique_ptr<icu::TimeZone> zoneFor(std::string_view id) {
    std::string chosen(id);
    if (chosen.empty()) {
        std::lock_guard lock(defaultZoneMutex);
        chosen = defaultZoneId;
    }
    if (chosen.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(chosen)));
}

std::unique_ptr<icu::Calendar> calendarFor(std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone, hence the release. The locale keyword pins the Gregorian
    // calendar whatever the user's region.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(zoneFor(timeZone).release(), icu::Locale("en_US@calendar=gregorian"), status));
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

std::unique_ptr<icu::SimpleDateFormat> formatterFor(std::string_view pattern, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        fixedLocale(), status);
    if (U_FAILURE(status)) return nullptr;
    formatter->adoptTimeZone(zoneFor(timeZone).release());
    return formatter;
}

UDate toUDate(double seconds) { return seconds * 1000.0; }

}  // namespace

Date Date::now() {
    const auto sinceEpoch = Clock::wallNow().time_since_epoch();
    return Date(std::chrono::duration<double>(sinceEpoch).count());
}

std::optional<Date> Date::fromComponents(const DateComponents& c, std::string_view timeZone) {
    auto calendar = calendarFor(timeZone);
    if (!calendar) return std::nullopt;
    // A new calendar holds the current time; without clearing, its milliseconds would leak into
    // the result.
    calendar->clear();
    // Out-of-range fields make getTime fail instead of rolling over: 30 February gives nullopt,
    // not a day in March.
    calendar->setLenient(false);
    // ICU counts months from 0, so January goes in as 0. The weekday in the components is ignored.
    calendar->set(c.year, c.month - 1, c.day, c.hour, c.minute, c.second);
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date(millis / 1000.0);
}

Date Date::addingDays(int days, std::string_view timeZone) const {
    auto calendar = calendarFor(timeZone);
    if (!calendar) return *this;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(seconds_), status);
    calendar->add(UCAL_DATE, days, status);
    const UDate millis = calendar->getTime(status);
    // ICU calls do nothing once status holds a failure, so one check covers all three steps.
    if (U_FAILURE(status)) return *this;
    return Date(millis / 1000.0);
}

DateComponents Date::components(std::string_view timeZone) const {
    DateComponents c;
    auto calendar = calendarFor(timeZone);
    if (!calendar) return c;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(seconds_), status);
    auto field = [&](UCalendarDateFields f) { return calendar->get(f, status); };
    // The extended year runs through zero and below, so 1 BC reads as 0 and needs no era.
    c.year = field(UCAL_EXTENDED_YEAR);
    c.month = field(UCAL_MONTH) + 1;
    c.day = field(UCAL_DATE);
    c.hour = field(UCAL_HOUR_OF_DAY);
    c.minute = field(UCAL_MINUTE);
    c.second = field(UCAL_SECOND);
    c.weekday = field(UCAL_DAY_OF_WEEK);
    if (U_FAILURE(status)) return DateComponents{};
    return c;
}

std::string Date::format(std::string_view pattern, std::string_view timeZone) const {
    auto formatter = formatterFor(pattern, timeZone);
    if (!formatter) return {};
    icu::UnicodeString text;
    formatter->format(toUDate(seconds_), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<Date> Date::parse(std::string_view text, std::string_view pattern, std::string_view timeZone) {
    auto formatter = formatterFor(pattern, timeZone);
    if (!formatter) return std::nullopt;
    formatter->setLenient(false);
    // ICU positions count UTF-16 units, so the end is compared with the converted text's length,
    // not the UTF-8 byte count.
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    const UDate millis = formatter->parse(input, position);
    // The whole text must match the pattern: "2024010112" is not "yyyyMMddHHmmss". ICU
    // reports no error for an empty text (and gives the epoch), so nothing parsed fails too.
    if (position.getErrorIndex() >= 0 || position.getIndex() == 0 || position.getIndex() != input.length())
        return std::nullopt;
    return Date(millis / 1000.0);
}

void Date::setDefaultTimeZone(std::string_view timeZone) {
    std::lock_guard lock(defaultZoneMutex);
    defaultZoneId = std::string(timeZone);
}

}  // namespace platform
