#pragma once
// A counter threads sleep on until it moves: the sleeping half of a condition whose state a
// separate lock guards. A waiter reads the counter under that lock, gives the lock back and
// sleeps while the counter still shows what it read; a waker moves the counter and wakes.
// State a waker may change without the lock is looked at after the counter is read, never
// before: a change made after the look then moves the counter after the read.
// Unlike a condition variable it leaves the lock alone: a waiter woken here takes the lock
// as any other thread does, so the lock is not marked contended after each wake-up, and the
// waiter's next unlock sends no wake-up that nobody waits for.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

class WaitSequence {
public:
    using RealTime = std::chrono::steady_clock::time_point;

    std::uint32_t current() const { return value_.load(std::memory_order_acquire); }

    // Sleeps while the counter still shows `seen`, until `until` at the latest (the
    // steady clock's maximum for no limit). May return early: the caller checks its state.
    void waitWhile(std::uint32_t seen, RealTime until = RealTime::max());

    // With `lock` held (the lock guarding what the caller waits for): gives it back, sleeps
    // until a wake-up sent after this call or `until`, and takes it again. The counter is
    // read under the lock, so a wake-up sent once the lock is given back ends the sleep.
    template <typename Lock>
    void sleepReleasing(Lock& lock, RealTime until = RealTime::max()) {
        const auto seen = current();
        lock.unlock();
        waitWhile(seen, until);
        lock.lock();
    }

    // Moves the counter, then wakes one (every) sleeper; nothing is sent when none sleeps.
    void wakeOne() { advanceAndWake(1); }
    void wakeAll() { advanceAndWake(kAll); }

private:
    static constexpr int kAll = 0x7fffffff;
    void advanceAndWake(int count);

    std::atomic<std::uint32_t> value_{0};
    std::atomic<int> sleepers_{0};
};

}  // namespace platform
