#pragma once
// A lock with a condition (lock, wait, wait until a deadline, signal, broadcast), and a
// recursive lock. Waits with deadlines use the platform Clock.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/foundation/Clock.h"

namespace platform {

class Condition {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

    // The caller holds the lock. Spurious wake-ups are possible: wait in a loop.
    void wait();
    // Returns false when the logical deadline passed without a signal.
    bool waitUntil(TimePoint deadline);
    bool waitFor(Duration timeout) { return waitUntil(Clock::deadlineAfter(timeout)); }

    void signal() {
        ++signals_;
        condition_.notify_one();
    }
    void broadcast() {
        ++signals_;
        condition_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any condition_;
    // Counts signals, so that a signal arriving as a wait slice expires is not taken for
    // a time-out.
    std::atomic<unsigned long long> signals_{0};
};

class RecursiveLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// A counting semaphore with logical-time waits.
class Semaphore {
public:
    explicit Semaphore(long initial = 0) : count_(initial) {}
    void signal();
    void wait();
    // Returns false on time-out.
    bool waitFor(Duration timeout);

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    long count_;
};

}  // namespace platform
