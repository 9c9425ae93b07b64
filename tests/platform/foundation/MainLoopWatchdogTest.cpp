// The watchdog reports a main loop stuck in one piece of work, with what it was told was
// going on and the main thread's stack, and stays quiet while the loop keeps turning.
#include "platform/foundation/MainLoopWatchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

using namespace platform;
using namespace std::chrono_literals;
using RealClock = std::chrono::steady_clock;

namespace {

class WatchedFreezes {
public:
    void record(const MainLoopWatchdog::Freeze& freeze) {
        std::lock_guard<std::mutex> lock(mutex_);
        freezes_.push_back(freeze);
        reported_.store(true);
    }
    bool reported() const { return reported_.load(); }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return freezes_.size();
    }
    std::vector<MainLoopWatchdog::Freeze> freezes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return freezes_;
    }

private:
    std::mutex mutex_;
    std::vector<MainLoopWatchdog::Freeze> freezes_;
    std::atomic<bool> reported_{false};
};

}  // namespace

// Kept whole (not inlined, nor cloned under another name by GCC), so that it stands in the
// stack by its name.
#if defined(__clang__)
#define KEPT_WHOLE __attribute__((noinline))
#else
#define KEPT_WHOLE __attribute__((noipa))
#endif

// Spins on the main thread until the watchdog has spoken (at most 20 s), as a redraw that
// never ends would.
KEPT_WHOLE void plantedBusyLoopOnTheMainQueue(const std::function<bool()>& reported) {
    const auto giveUp = RealClock::now() + 20s;
    while (!reported() && RealClock::now() < giveUp) {
    }
}

TEST(MainLoopWatchdogTest, ABusyLoopOnTheMainQueueIsReportedWithTheMainThreadsStack) {
    WatchedFreezes watched;
    MainLoopWatchdog watchdog(300ms, [&](const MainLoopWatchdog::Freeze& freeze) { watched.record(freeze); });
    watchdog.setActivity("step records, screen TradsView");
    std::size_t before = 0;
    bool ran = false;
    DispatchQueue::main()->async([&] {
        // A loaded machine can stall the loop before this block runs, and that stall may be
        // reported too: the freeze looked at is the first one reported while the loop spins.
        before = watched.count();
        plantedBusyLoopOnTheMainQueue([&] { return watched.count() > before; });
        ran = true;
    });
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return ran; }, seconds(60)));

    const auto freezes = watched.freezes();
    ASSERT_GT(freezes.size(), before) << "the busy loop was not reported";
    const auto& freeze = freezes[before];
    EXPECT_GE(freeze.stuckFor, 300ms);
    EXPECT_EQ(freeze.activity, "step records, screen TradsView");
    ASSERT_FALSE(freeze.mainStack.empty());
    EXPECT_TRUE(std::any_of(freeze.mainStack.begin(), freeze.mainStack.end(), [](const std::string& frame) {
        return frame.find("plantedBusyLoopOnTheMainQueue") != std::string::npos;
    })) << MainLoopWatchdog::describe(freeze);
    const auto text = MainLoopWatchdog::describe(freeze);
    EXPECT_NE(text.find("step records, screen TradsView"), std::string::npos);
    EXPECT_NE(text.find("plantedBusyLoopOnTheMainQueue"), std::string::npos);
    // The stall is kept as the longest one seen, with its activity.
    const auto longest = watchdog.longestStall();
    EXPECT_GE(longest.length, 300ms);
    EXPECT_EQ(longest.activity, "step records, screen TradsView");
}

namespace {

// Keeps the main loop turning with short pieces of work for `length`, then runs `last`.
void turnTheLoopFor(RealClock::duration length, std::function<void()> last) {
    const auto until = RealClock::now() + length;
    auto piece = std::make_shared<std::function<void()>>();
    *piece = [piece, until, last = std::move(last)] {
        const auto end = RealClock::now() + 5ms;
        while (RealClock::now() < end) {
        }
        if (RealClock::now() < until) {
            DispatchQueue::main()->async(*piece);
            return;
        }
        last();
        *piece = nullptr;  // breaks the cycle through the capture
    };
    DispatchQueue::main()->async(*piece);
}

}  // namespace

// A loop that has been turning and then freezes is reported, and so is a second freeze after
// it turned again: the watchdog follows the turns it sees, not the count it started with.
TEST(MainLoopWatchdogTest, AFreezeAfterTheLoopHasBeenTurningIsReported) {
    WatchedFreezes watched;
    MainLoopWatchdog watchdog(300ms, [&](const MainLoopWatchdog::Freeze& freeze) { watched.record(freeze); });
    for (std::size_t round = 1; round <= 2; ++round) {
        const std::string activity = "freeze " + std::to_string(round);
        std::size_t before = 0;
        bool ran = false;
        turnTheLoopFor(600ms, [&] {
            watchdog.setActivity(activity);
            // Stalls a loaded machine adds while the loop turns may be reported as well; the
            // freeze that counts is the one reported while this loop spins.
            before = watched.count();
            plantedBusyLoopOnTheMainQueue([&] { return watched.count() > before; });
            ran = true;
        });
        ASSERT_TRUE(RunLoop::main()->runUntil([&] { return ran; }, seconds(60)));
        const auto freezes = watched.freezes();
        ASSERT_GT(freezes.size(), before) << "the loop froze after turning and was not reported";
        EXPECT_EQ(freezes[before].activity, activity);
    }
}

// Many short pieces of work add up to far more than the limit, but the loop turns between
// them: no freeze.
TEST(MainLoopWatchdogTest, ALoopThatKeepsTurningIsNotReported) {
    WatchedFreezes watched;
    MainLoopWatchdog watchdog(1s, [&](const MainLoopWatchdog::Freeze& freeze) { watched.record(freeze); });
    const auto busyUntil = RealClock::now() + 2500ms;
    int pieces = 0;
    std::function<void()> piece = [&] {
        const auto end = RealClock::now() + 20ms;
        while (RealClock::now() < end) {
        }
        ++pieces;
        if (RealClock::now() < busyUntil) DispatchQueue::main()->async(piece);
    };
    DispatchQueue::main()->async(piece);
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return RealClock::now() >= busyUntil + 50ms; }, seconds(60)));
    RunLoop::main()->runOnce(Duration::zero());
    EXPECT_GT(pieces, 10);
    EXPECT_FALSE(watched.reported());
}

// The watcher's own work under a pause is not a freeze, however long.
TEST(MainLoopWatchdogTest, WorkUnderAPauseIsNotReported) {
    WatchedFreezes watched;
    MainLoopWatchdog watchdog(300ms, [&](const MainLoopWatchdog::Freeze& freeze) { watched.record(freeze); });
    bool ran = false;
    DispatchQueue::main()->async([&] {
        MainLoopWatchdog::Pause pause(watchdog);
        const auto end = RealClock::now() + 1s;
        while (RealClock::now() < end) {
        }
        ran = true;
    });
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return ran; }, seconds(60)));
    EXPECT_FALSE(watched.reported());
    EXPECT_LT(watchdog.longestStall().length, 300ms);
}
