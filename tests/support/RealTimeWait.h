#pragma once
// Waits for real work (a connection, a handshake, a request arriving, a peer's answer, a frame
// drawn) with a time-out in real time, whatever the clock's time scale. A test shortens the
// clock only for the time-outs it is about; a wait for work that costs real seconds on a
// loaded machine must not shrink with them.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace testsupport {

// Runs the loop until the predicate holds or the real time-out passes; returns the
// predicate's last value. The loop runs in short slices, each converted at the scale of the
// moment, so that a change of scale during the wait keeps the real bound.
inline bool runUntilReal(const std::function<bool()>& predicate, std::chrono::steady_clock::duration timeout,
                         const std::shared_ptr<platform::RunLoop>& loop = platform::RunLoop::main()) {
    using RealClock = std::chrono::steady_clock;
    constexpr RealClock::duration kSlice = std::chrono::milliseconds(50);
    const RealClock::time_point deadline = RealClock::now() + timeout;
    for (;;) {
        const RealClock::duration left = deadline - RealClock::now();
        if (left <= RealClock::duration::zero()) return predicate();
        const double realSeconds = std::chrono::duration<double>(std::min(left, kSlice)).count();
        if (loop->runUntil(predicate, platform::seconds(realSeconds / platform::Clock::timeScale()))) return true;
    }
}

}  // namespace testsupport
