#pragma once
// A lock with a condition (lock, wait, wait until a deadline, signal, broadcast), and a
// recursive lock. Waits with deadlines use the platform Clock.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/foundation/Clock.h"

namespace platform {

class Condition {
public:
    Condition();

    void lock() { shared_->mutex.lock(); }
    void unlock() { shared_->mutex.unlock(); }
    bool try_lock() { return shared_->mutex.try_lock(); }

    // The caller holds the lock. Spurious wake-ups are possible: wait in a loop.
    void wait();
    // Returns false when the logical deadline passed without a signal.
    bool waitUntil(TimePoint deadline);
    bool waitFor(Duration timeout) { return waitUntil(Clock::deadlineAfter(timeout)); }

    // Only a condition someone waits on is notified (waiters count under the lock).
    void signal() {
        ++shared_->signals;
        if (shared_->waiters.load() > 0) shared_->condition.notify_one();
    }
    void broadcast() {
        ++shared_->signals;
        if (shared_->waiters.load() > 0) shared_->condition.notify_all();
    }

    // Held apart from the object so that a time-scale change can still wake a waiter
    // safely while the condition is being destroyed.
    struct Shared {
        std::mutex mutex;
        std::condition_variable_any condition;
        // Counts signals, so that a wake-up for a time-scale change is not taken for one.
        std::atomic<unsigned long long> signals{0};
        std::atomic<int> waiters{0};
        bool watched = false;  // under mutex: registered for time-scale changes
    };

private:
    std::shared_ptr<Shared> shared_;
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
    explicit Semaphore(long initial = 0);
    void signal();
    void wait();
    // Returns false on time-out.
    bool waitFor(Duration timeout);

    struct Shared {
        std::mutex mutex;
        std::condition_variable condition;
        long count = 0;
        bool watched = false;  // under mutex: registered for time-scale changes
    };

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
