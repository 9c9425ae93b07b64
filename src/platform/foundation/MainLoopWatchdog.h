#pragma once
// Watches the main loop from a thread of its own and reports once when the loop has not
// turned (come back to take its input: RunLoop::turns) for a while without being asleep: what
// the watcher was told was going on, and the main thread's stack at that moment.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

#include "platform/foundation/Thread.h"
#include "platform/foundation/WaitSequence.h"

namespace platform {

class MainLoopWatchdog {
public:
    struct Freeze {
        std::chrono::milliseconds stuckFor{0};
        // The last description given by setActivity.
        std::string activity;
        // The main thread's stack, innermost frame first (empty when it could not be taken).
        std::vector<std::string> mainStack;
    };
    using FreezeHandler = std::function<void(const Freeze&)>;

    // Must be made on the main thread. The handler runs on the watchdog's thread, at most
    // once per freeze: the loop has to turn again before a new freeze is reported.
    MainLoopWatchdog(std::chrono::milliseconds limit, FreezeHandler onFreeze);
    ~MainLoopWatchdog();
    MainLoopWatchdog(const MainLoopWatchdog&) = delete;
    MainLoopWatchdog& operator=(const MainLoopWatchdog&) = delete;

    // The watcher's own work on the main thread (a walk taking its pictures) while one is in
    // scope: the loop is not counted as stuck then.
    class Pause {
    public:
        explicit Pause(MainLoopWatchdog& watchdog) : watchdog_(watchdog) { ++watchdog_.pauses_; }
        ~Pause() { --watchdog_.pauses_; }
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        MainLoopWatchdog& watchdog_;
    };

    // Thread-safe: what is being done now, for the report.
    void setActivity(std::string activity);

    // The report as lines of text: how long, the activity, then the stack.
    static std::string describe(const Freeze& freeze);

    // Thread-safe: the longest the loop went without turning while awake so far, and what
    // was going on then (to a tenth of a second; no stack). Shows how near a walk came to
    // the limit.
    struct Stall {
        std::chrono::milliseconds length{0};
        std::string activity;
    };
    Stall longestStall();

private:
    void watch();
    Freeze takeFreeze(std::chrono::milliseconds stuckFor);
    void noteStall(std::chrono::milliseconds stuckFor);

    const std::chrono::milliseconds limit_;
    FreezeHandler onFreeze_;
    std::mutex mutex_;
    std::string activity_;
    Stall longest_;
    std::atomic<int> pauses_{0};
    std::atomic<bool> stopping_{false};
    WaitSequence stopSignal_;
    pthread_t mainThread_{};
    std::unique_ptr<Thread> thread_;
};

}  // namespace platform
