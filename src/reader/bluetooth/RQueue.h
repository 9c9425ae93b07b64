#pragma once
// Thread-safe first-in-first-out queue that carries work between the reader link threads;
// a take may wait (with or without a time-out) and another thread may interrupt it.
#include <atomic>
#include <deque>
#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"

namespace pos {

template <typename T>
class RQueue {
public:
    // productMode true: a take waits for an object; false: a take returns at once.
    explicit RQueue(bool productMode = true) : bProductMode(productMode) {}

    void EnterQueue(T object) {
        lock.lock();
        items.push_back(std::move(object));
        // A taker that is busy finds the object on its next take: only a waiting one is woken.
        if (bProductMode && waiters > 0) lock.signal();
        lock.unlock();
    }

    // Oldest object, or nothing on time-out, on interruption, or when the interrupt flag was
    // set on entry. seconds == 0 waits without limit. Every take clears the interrupt flag.
    std::optional<T> OutQueue(double seconds = 0) {
        lock.lock();
        if (bProductMode) {
            while (!bInterrupt.load()) {
                if (!items.empty()) break;
                ++waiters;
                bool timedOut = false;
                if (seconds != 0) {
                    timedOut = !lock.waitFor(platform::seconds(seconds));
                } else {
                    lock.wait();
                }
                --waiters;
                if (timedOut && items.empty()) break;
            }
        }
        std::optional<T> result;
        if (!items.empty() && !bInterrupt.load()) {
            result = std::move(items.front());
            items.pop_front();
        }
        bInterrupt.store(false);
        lock.unlock();
        return result;
    }

    size_t Count() {
        lock.lock();
        size_t count = items.size();
        lock.unlock();
        return count;
    }

    void EmptyQueue() {
        lock.lock();
        items.clear();
        lock.unlock();
    }

    void Interrupt() {
        lock.lock();
        bInterrupt.store(true);
        lock.signal();
        lock.unlock();
    }

    void ClearInterrupt() {
        lock.lock();
        bInterrupt.store(false);
        lock.unlock();
    }

    bool isInterrupt() const { return bInterrupt.load(); }

    RQueue(const RQueue&) = delete;
    RQueue& operator=(const RQueue&) = delete;

private:
    std::deque<T> items;
    int waiters = 0;  // under lock: takers waiting for an object
    platform::Condition lock;
    const bool bProductMode;
    std::atomic<bool> bInterrupt{false};
};

}  // namespace pos
