#include "platform/foundation/Condition.h"

#include <memory>
#include <thread>

#include "platform/foundation/TimeScaleWatch.h"

namespace platform {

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

// One timed wait's registration for time-scale changes: the wait converts its deadline to
// real time once and sleeps; a scale change wakes it to convert again. The wake only
// reaches the condition while the wait is on (ended under the token's lock).
template <typename Mutex, typename ConditionVariable>
class ScaleWakeDuringWait {
public:
    ScaleWakeDuringWait(Mutex& mutex, ConditionVariable& condition) : token_(std::make_shared<Token>()) {
        token_->mutex = &mutex;
        token_->condition = &condition;
        Token* token = token_.get();
        TimeScaleWatch::add(token_, [token] {
            std::lock_guard<std::mutex> lock(token->guard);
            if (!token->mutex) return;
            passThroughWaiterLock(*token->mutex);
            token->condition->notify_all();
        });
    }
    ~ScaleWakeDuringWait() {
        std::lock_guard<std::mutex> lock(token_->guard);
        token_->mutex = nullptr;
    }
    ScaleWakeDuringWait(const ScaleWakeDuringWait&) = delete;
    ScaleWakeDuringWait& operator=(const ScaleWakeDuringWait&) = delete;

private:
    struct Token {
        std::mutex guard;
        Mutex* mutex = nullptr;
        ConditionVariable* condition = nullptr;
    };
    std::shared_ptr<Token> token_;
};

}  // namespace

void Condition::wait() { condition_.wait(mutex_); }

bool Condition::waitUntil(TimePoint deadline) {
    const auto signalsBefore = signals_.load();
    ScaleWakeDuringWait<std::mutex, std::condition_variable_any> scaleWake(mutex_, condition_);
    for (;;) {
        if (signals_.load() != signalsBefore) return true;
        if (Clock::now() >= deadline) return false;
        // The real instant is converted again after each wake: a time-scale change wakes us.
        condition_.wait_until(mutex_, Clock::realDeadline(deadline));
        if (signals_.load() != signalsBefore) return true;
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
    if (count_ > 0) {
        --count_;
        return true;
    }
    ScaleWakeDuringWait<std::mutex, std::condition_variable> scaleWake(mutex_, condition_);
    while (count_ <= 0) {
        if (Clock::now() >= deadline) return false;
        condition_.wait_until(lock, Clock::realDeadline(deadline));
    }
    --count_;
    return true;
}

}  // namespace platform
