#pragma once
// The one source of time for the whole system: monotonic time that tests can speed up,
// and wall-clock time. Every timer, time-out and delay goes through it.
#include <chrono>

namespace platform {

using Duration = std::chrono::nanoseconds;

// Logical monotonic time. Under a time scale of s, one logical second lasts s real seconds.
struct LogicalClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<LogicalClock, duration>;
    static constexpr bool is_steady = true;
};
using TimePoint = LogicalClock::time_point;

inline Duration seconds(double value) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}
inline Duration milliseconds(long long value) { return std::chrono::milliseconds(value); }
inline double toSeconds(Duration value) { return std::chrono::duration<double>(value).count(); }

class Clock {
public:
    // Logical monotonic now.
    static TimePoint now();
    // Real wall-clock time (never scaled): dates, times printed on slips, file stamps.
    static std::chrono::system_clock::time_point wallNow();
    // Moves the wall clock by an offset (tests set "today" with it); 0 by default.
    static void setWallOffset(std::chrono::system_clock::duration offset);
    static std::chrono::system_clock::duration wallOffset();

    // Real seconds per logical second: 1 by default; 0.01 makes a 120 s wait take 1.2 s.
    static double timeScale();
    static void setTimeScale(double scale);

    // Conversions used by everything that blocks: the real steady-clock instant at which
    // a logical deadline falls, and the real length of a logical duration.
    static std::chrono::steady_clock::time_point realDeadline(TimePoint logicalDeadline);
    static std::chrono::steady_clock::duration realDuration(Duration logical);

    static TimePoint deadlineAfter(Duration logical) { return now() + logical; }

    // Blocks the calling thread for a logical duration.
    static void sleepFor(Duration logical);
};

}  // namespace platform
