#pragma once
// Tells the things that wait for logical deadlines that the time scale changed, so they
// convert their deadlines to real time again instead of polling for a change.
#include <functional>
#include <memory>

namespace platform {

class TimeScaleWatch {
public:
    // A waiter registers once: wake runs (on the thread changing the scale, with owner held
    // alive) after every time-scale change; the entry goes when owner is released. wake
    // must take the waiter's own lock before notifying, so that a waiter between its check
    // and its wait cannot miss it. The registry's lock is only ever held alone (wakes run
    // after it is released), so a waiter may register while holding its own lock.
    static void add(const std::shared_ptr<void>& owner, std::function<void()> wake);
    // Called by the clock after the scale changed.
    static void wakeAll();
};

}  // namespace platform
