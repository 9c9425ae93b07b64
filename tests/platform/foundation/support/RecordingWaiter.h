#pragma once
// A waiter that stands for a window's event queue in tests of the run loop.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/foundation/Condition.h"
#include "platform/foundation/RunLoopWaiter.h"

namespace loop_test {

using RealClock = std::chrono::steady_clock;

// A waiter as a window's event queue is one: a wake is kept until a wait takes it. It
// records the deadlines it was given and signals `entered` at each wait.
class RecordingWaiter : public platform::RunLoopWaiter {
public:
    void wait(RealClock::time_point until) override {
        std::unique_lock<std::mutex> lock(mutex_);
        deadlines_.push_back(until);
        entered.signal();
        const auto woken = [this] { return woken_; };
        if (until == RealClock::time_point::max()) {
            condition_.wait(lock, woken);
        } else {
            condition_.wait_until(lock, until, woken);
        }
        woken_ = false;
    }
    void wake() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            woken_ = true;
        }
        condition_.notify_all();
    }
    std::vector<RealClock::time_point> deadlines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return deadlines_;
    }

    platform::Semaphore entered;

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool woken_ = false;
    std::vector<RealClock::time_point> deadlines_;
};

}  // namespace loop_test
