#include "platform/foundation/Condition.h"

#include <algorithm>

namespace platform {

namespace {

// A long wait is cut into real-time slices so that a time-scale change made while waiting
// takes effect within one slice.
constexpr auto kSlice = std::chrono::milliseconds(100);

std::chrono::steady_clock::time_point nextWake(TimePoint deadline) {
    return std::min(Clock::realDeadline(deadline), std::chrono::steady_clock::now() + kSlice);
}

}  // namespace

void Condition::wait() { condition_.wait(mutex_); }

bool Condition::waitUntil(TimePoint deadline) {
    const auto signalsBefore = signals_.load();
    for (;;) {
        if (Clock::now() >= deadline) return false;
        const bool woken = condition_.wait_until(mutex_, nextWake(deadline)) == std::cv_status::no_timeout;
        if (woken || signals_.load() != signalsBefore) return true;
    }
}

void Semaphore::signal() {
    // Notify under the lock: a waiter that returns may destroy the semaphore at once.
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    condition_.notify_one();
}

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool Semaphore::waitFor(Duration timeout) {
    const TimePoint deadline = Clock::deadlineAfter(timeout);
    std::unique_lock<std::mutex> lock(mutex_);
    while (count_ <= 0) {
        if (Clock::now() >= deadline) return false;
        condition_.wait_until(lock, nextWake(deadline));
    }
    --count_;
    return true;
}

}  // namespace platform
