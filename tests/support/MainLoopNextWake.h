#pragma once
// Whether the main loop, left alone, sleeps through a second of real time: what it has ready
// runs first, then the waits it asks for are recorded (and slept) by a waiter of its own. An
// idle application has nothing armed and asks to sleep to the end of the second; a repeating
// timer or an animation left running asks to wake within a frame or so.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopWaiter.h"

namespace testsupport {

class MainLoopNextWake {
public:
    // The real time from now to the first wake the loop asks for within `horizon` (real time);
    // the horizon itself when nothing falls due before it.
    static std::chrono::steady_clock::duration sleepAhead(
        std::chrono::steady_clock::duration horizon = std::chrono::seconds(1)) {
        auto loop = platform::RunLoop::main();
        // What is ready now (posted work, timers due) is not what the idle loop waits for. A
        // loop that still has work ready after a whole horizon of running it (an animation whose
        // every frame takes longer than a frame) wakes at once.
        const auto drainEnd = std::chrono::steady_clock::now() + horizon;
        for (int turn = 0; turn < 100 && loop->runOnce(platform::Duration::zero()); ++turn) {
            if (std::chrono::steady_clock::now() >= drainEnd) return std::chrono::steady_clock::duration::zero();
        }
        auto probe = std::make_shared<Probe>();
        loop->setWaiter(probe);
        const auto start = std::chrono::steady_clock::now();
        const auto logical = std::chrono::duration_cast<platform::Duration>(
            std::chrono::duration<double>(std::chrono::duration<double>(horizon).count() / platform::Clock::timeScale()));
        loop->runOnce(logical);
        loop->setWaiter(nullptr);
        std::lock_guard<std::mutex> lock(probe->mutex);
        return probe->asked ? std::min(probe->firstUntil - start, horizon) : std::chrono::steady_clock::duration::zero();
    }

    // The sleep the loop asks for once what is under way has settled: the longest of up to ten
    // one-second looks, stopping at the first of nearly a whole second. A screen or dialog at
    // rest gets about a second; one that keeps a clock running gets a frame or so.
    static std::chrono::steady_clock::duration restingSleep() {
        auto ahead = std::chrono::steady_clock::duration::zero();
        for (int look = 0; look < 10 && ahead < std::chrono::milliseconds(900); ++look)
            ahead = std::max(ahead, sleepAhead(std::chrono::seconds(1)));
        return ahead;
    }

private:
    struct Probe : platform::RunLoopWaiter {
        void wait(std::chrono::steady_clock::time_point until) override {
            std::unique_lock<std::mutex> lock(mutex);
            if (!asked) firstUntil = until;
            asked = true;
            woken.wait_until(lock, until, [this] { return wakes; });
            wakes = false;
        }
        void wake() override {
            std::lock_guard<std::mutex> lock(mutex);
            wakes = true;
            woken.notify_all();
        }
        std::mutex mutex;
        std::condition_variable woken;
        std::chrono::steady_clock::time_point firstUntil{};
        bool asked = false;
        bool wakes = false;
    };
};

}  // namespace testsupport
