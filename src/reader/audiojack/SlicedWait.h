#pragma once
// Waits on a condition for at most a short logical slice, so that the caller looks at its
// predicate again at least that often: a signal that races a timed wait's own expiry can be
// missed, and then only costs one slice instead of the whole wait.
#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/Timeout.h"

namespace pos {

// The deadline of a wait on another party (the reader's answer or acknowledgement, the audio
// hardware taking or stopping a play): when time-outs are kept in real time it lasts its real
// length however short the clock runs, since a loaded machine makes that party late in real time.
inline platform::TimePoint waitDeadline(double seconds) {
    return platform::Clock::deadlineAfter(platform::Timeout::length(platform::seconds(seconds)));
}

// The caller holds the condition's lock and loops on its predicate. Answers false once the
// deadline has passed.
inline bool waitSliced(platform::Condition& condition, platform::TimePoint deadline) {
    const platform::TimePoint now = platform::Clock::now();
    if (now >= deadline) return false;
    condition.waitUntil(std::min(deadline, now + platform::milliseconds(50)));
    return platform::Clock::now() < deadline;
}

}  // namespace pos
