#pragma once
// A lock with a condition (lock, wait, wait until a deadline, signal, broadcast), and a
// recursive lock. Waits with deadlines use the platform Clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/WaitSequence.h"

namespace platform {

// What wakes an object's timed waits when the time scale changes (see Condition.cpp).
struct ScaleWakeToken;

class Condition {
public:
    Condition() = default;
    // Waits for an unlock that is still sending its wake-up (see unlock).
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void lock();
    // Gives the lock back, then wakes the waiters that signal or broadcast asked for while
    // it was held: a waiter woken under the lock would only block on it again at once.
    void unlock();
    bool try_lock();

    // The caller holds the lock. Spurious wake-ups are possible: wait in a loop.
    void wait();
    // Returns false when the logical deadline passed without a signal.
    bool waitUntil(TimePoint deadline);
    bool waitFor(Duration timeout) { return waitUntil(Clock::deadlineAfter(timeout)); }

    // Wakes one waiter (every waiter). With the lock held the wake-up goes out when the lock
    // is given back; a waiter finds its state changed either way, as the state changes under
    // the lock. Only a thread that waits is ever woken: with none, nothing is sent.
    void signal();
    void broadcast();

    // For tests: runs on the waiting thread, with the lock held, each time a timed wait has
    // read the wake-up sequence it will sleep on and before it looks at the signal count, so
    // that a test can land a signal in between. Set before any wait.
    void setTimedWaitProbe(std::function<void()> probe) { timedWaitProbe_ = std::move(probe); }

private:
    bool heldByCaller() const { return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    void noteHeld() { holder_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    void noteReleased() { holder_.store(std::thread::id(), std::memory_order_relaxed); }
    // With the lock held: the wake-ups asked for so far are taken (and cleared).
    struct Wakes {
        int one = 0;
        bool all = false;
    };
    Wakes takeWakes();
    void send(Wakes wakes);

    // Gives the lock back and sleeps while the wake-up sequence still shows `seen` (read
    // with the lock held): called with the lock held, returns with it held.
    void sleepUnlocked(std::uint32_t seen, WaitSequence::RealTime until);

    std::mutex mutex_;
    WaitSequence wakeups_;
    // Counts signals, so that a signal arriving as a wait slice expires is not taken for
    // a time-out.
    std::atomic<unsigned long long> signals_{0};
    // The thread holding the lock (through lock or try_lock), none while nobody does.
    std::atomic<std::thread::id> holder_{};
    // Guarded by mutex_: threads waiting, and the wake-ups asked for while the lock was held.
    int waiters_ = 0;
    Wakes asked_;
    // Unlocks between giving the lock back and finishing their wake-up.
    std::atomic<int> sending_{0};
    std::shared_ptr<ScaleWakeToken> scaleWake_;  // made by the first timed wait, under mutex_
    std::function<void()> timedWaitProbe_;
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
    // A waiter may destroy the semaphore as soon as its wait returns: this waits for a
    // signal still sending its wake-up.
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal();
    void wait();
    // Returns false on time-out.
    bool waitFor(Duration timeout);

private:
    std::mutex mutex_;
    WaitSequence wakeups_;
    long count_;
    int waiters_ = 0;             // under mutex_
    std::atomic<int> sending_{0};  // signals between unlocking and finishing their wake-up
    std::shared_ptr<ScaleWakeToken> scaleWake_;  // made by the first timed wait, under mutex_
};

}  // namespace platform
