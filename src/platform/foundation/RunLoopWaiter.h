#pragma once
// Something other than the run loop's own condition a thread may sleep on while its loop has
// nothing to do, such as a window's event queue: the thread then wakes for its input as for
// posted work and timers.
#include <chrono>

namespace platform {

class RunLoopWaiter {
public:
    virtual ~RunLoopWaiter() = default;

    // On the thread that gave the waiter to the loop, while the loop has nothing to run:
    // returns when `until` (real time; the steady clock's maximum for never) has come, when
    // wake() was called since the last wait returned, or earlier on its own account.
    virtual void wait(std::chrono::steady_clock::time_point until) = 0;
    // From any thread: ends the wait under way, or else the next one at once.
    virtual void wake() = 0;
};

}  // namespace platform
