#include "platform/foundation/Condition.h"

#include <thread>

#include "platform/foundation/TimeScaleWatch.h"

namespace platform {

namespace {

// Takes and gives back the waiter's lock, so that a waiter between converting its deadline
// and waiting is in its wait when notified. The lock is the caller's too: one held for long
// by a thread that waits on the one changing the scale must not hang it, so after a while
// the notification goes without it (a waiter then converts again at its next wake-up).
template <typename Mutex>
void passThroughWaiterLock(Mutex& mutex) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (mutex.try_lock()) {
            mutex.unlock();
            return;
        }
        std::this_thread::yield();
    }
}

// Tells a shared lock-and-condition about time-scale changes, from its first timed wait on
// (called with its lock held).
template <typename SharedState>
void wakeOnScaleChange(const std::shared_ptr<SharedState>& shared) {
    if (shared->watched) return;
    shared->watched = true;
    SharedState* raw = shared.get();
    TimeScaleWatch::add(shared, [raw] {
        passThroughWaiterLock(raw->mutex);
        raw->condition.notify_all();
    });
}

}  // namespace

Condition::Condition() : shared_(std::make_shared<Shared>()) {}

void Condition::wait() {
    ++shared_->waiters;
    shared_->condition.wait(shared_->mutex);
    --shared_->waiters;
}

bool Condition::waitUntil(TimePoint deadline) {
    Shared& s = *shared_;
    const auto signalsBefore = s.signals.load();
    wakeOnScaleChange(shared_);
    for (;;) {
        if (s.signals.load() != signalsBefore) return true;
        if (Clock::now() >= deadline) return false;
        // The real instant is recomputed after each wake: a time-scale change wakes us.
        ++s.waiters;
        s.condition.wait_until(s.mutex, Clock::realDeadline(deadline));
        --s.waiters;
        if (s.signals.load() != signalsBefore) return true;
    }
}

Semaphore::Semaphore(long initial) : shared_(std::make_shared<Shared>()) {
    shared_->count = initial;
}

void Semaphore::signal() {
    // Notify under the lock: a waiter that returns may destroy the semaphore at once.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->count;
    shared_->condition.notify_one();
}

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->condition.wait(lock, [this] { return shared_->count > 0; });
    --shared_->count;
}

bool Semaphore::waitFor(Duration timeout) {
    const TimePoint deadline = Clock::deadlineAfter(timeout);
    std::unique_lock<std::mutex> lock(shared_->mutex);
    if (shared_->count <= 0) wakeOnScaleChange(shared_);
    while (shared_->count <= 0) {
        if (Clock::now() >= deadline) return false;
        shared_->condition.wait_until(lock, Clock::realDeadline(deadline));
    }
    --shared_->count;
    return true;
}

}  // namespace platform
