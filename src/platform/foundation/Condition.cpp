#include "platform/foundation/Condition.h"

#include <memory>
#include <thread>

#include "platform/foundation/TimeScaleWatch.h"

namespace platform {

struct ScaleWakeToken {
    std::mutex guard;
    std::mutex* mutex = nullptr;
    WaitSequence* wakeups = nullptr;
};

namespace {

// Takes and gives back the waiter's lock, so that a waiter between converting its deadline
// and waiting is in its wait when notified. The lock is the caller's too: one held for long
// by a thread that waits on the one changing the scale must not hang it, so after a while
// the notification goes without it (the waiter converts again at its next wake-up).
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

// Wakes the timed waits of one object when the time scale changes: a wait
// converts its deadline to real time once and sleeps, a scale change wakes it to convert
// again. Registered at the first timed wait and kept for the object's life; the object
// detaches it (under the token's lock) before it goes.
std::shared_ptr<ScaleWakeToken> registerScaleWake(std::mutex& mutex, WaitSequence& wakeups) {
    auto token = std::make_shared<ScaleWakeToken>();
    token->mutex = &mutex;
    token->wakeups = &wakeups;
    ScaleWakeToken* raw = token.get();
    TimeScaleWatch::add(token, [raw] {
        std::lock_guard<std::mutex> lock(raw->guard);
        if (!raw->mutex) return;
        passThroughWaiterLock(*raw->mutex);
        raw->wakeups->wakeAll();
    });
    return token;
}

void detachScaleWake(const std::shared_ptr<ScaleWakeToken>& token) {
    if (!token) return;
    std::lock_guard<std::mutex> lock(token->guard);
    token->mutex = nullptr;
}

// Waits for the threads that gave the lock back and are still sending their wake-up: the
// last thing they touch is the counter, so once it is zero the object may go.
void awaitSenders(const std::atomic<int>& sending) {
    while (sending.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

}  // namespace

Condition::~Condition() {
    awaitSenders(sending_);
    detachScaleWake(scaleWake_);
}

void Condition::lock() {
    mutex_.lock();
    noteHeld();
}

bool Condition::try_lock() {
    if (!mutex_.try_lock()) return false;
    noteHeld();
    return true;
}

Condition::Wakes Condition::takeWakes() {
    Wakes wakes = waiters_ > 0 ? asked_ : Wakes{};
    asked_ = Wakes{};
    return wakes;
}

void Condition::send(Wakes wakes) {
    if (wakes.all) {
        wakeups_.wakeAll();
        return;
    }
    for (int i = 0; i < wakes.one; ++i) wakeups_.wakeOne();
}

void Condition::unlock() {
    const Wakes wakes = takeWakes();
    noteReleased();
    if (wakes.one == 0 && !wakes.all) {
        mutex_.unlock();
        return;
    }
    // Counted before the lock goes: a waiter that may destroy this object takes the lock
    // first, so it sees the count and waits for the wake-up to be out.
    sending_.fetch_add(1, std::memory_order_relaxed);
    mutex_.unlock();
    send(wakes);
    sending_.fetch_sub(1, std::memory_order_release);
}

void Condition::signal() {
    ++signals_;
    if (!heldByCaller()) {
        wakeups_.wakeOne();
        return;
    }
    ++asked_.one;
}

void Condition::broadcast() {
    ++signals_;
    if (!heldByCaller()) {
        wakeups_.wakeAll();
        return;
    }
    asked_.all = true;
}

void Condition::sleepUnlocked(std::uint32_t seen, WaitSequence::RealTime until) {
    ++waiters_;
    noteReleased();
    mutex_.unlock();
    wakeups_.waitWhile(seen, until);
    mutex_.lock();
    noteHeld();
    --waiters_;
}

void Condition::wait() {
    // A wake-up asked for before this wait goes out now (under the lock, a rare case).
    send(takeWakes());
    sleepUnlocked(wakeups_.current(), WaitSequence::RealTime::max());
}

bool Condition::waitUntil(TimePoint deadline) {
    const auto signalsBefore = signals_.load();
    send(takeWakes());
    if (!scaleWake_) scaleWake_ = registerScaleWake(mutex_, wakeups_);
    for (;;) {
        // The sequence is read before the signal count, which a signal moves first: a signal
        // from a thread without the lock that the count does not show yet moves the sequence
        // after this read, so the sleep on it ends at once. Read the other way round, such a
        // signal could land in between and the wait would sleep through it to its deadline.
        const auto seen = wakeups_.current();
        if (timedWaitProbe_) timedWaitProbe_();
        if (signals_.load() != signalsBefore) return true;
        if (Clock::now() >= deadline) return false;
        // The real instant is converted again after each wake: a time-scale change wakes us.
        sleepUnlocked(seen, Clock::realDeadline(deadline));
    }
}

Semaphore::~Semaphore() {
    awaitSenders(sending_);
    detachScaleWake(scaleWake_);
}

void Semaphore::signal() {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        wake = waiters_ > 0;
        // A waiter that returns may destroy the semaphore at once: it waits for this count.
        if (wake) sending_.fetch_add(1, std::memory_order_relaxed);
    }
    if (!wake) return;
    wakeups_.wakeOne();
    sending_.fetch_sub(1, std::memory_order_release);
}

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiters_;
    while (count_ <= 0) wakeups_.sleepReleasing(lock);
    --waiters_;
    --count_;
}

bool Semaphore::waitFor(Duration timeout) {
    const TimePoint deadline = Clock::deadlineAfter(timeout);
    std::unique_lock<std::mutex> lock(mutex_);
    if (count_ > 0) {
        --count_;
        return true;
    }
    if (!scaleWake_) scaleWake_ = registerScaleWake(mutex_, wakeups_);
    ++waiters_;
    while (count_ <= 0) {
        if (Clock::now() >= deadline) break;
        wakeups_.sleepReleasing(lock, Clock::realDeadline(deadline));
    }
    --waiters_;
    if (count_ <= 0) return false;
    --count_;
    return true;
}

}  // namespace platform
