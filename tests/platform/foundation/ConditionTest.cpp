// test-labels: threads
#include "platform/foundation/Condition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Thread.h"

using namespace platform;
using RealClock = std::chrono::steady_clock;

namespace {

class ConditionTest : public ::testing::Test {
protected:
    void TearDown() override { Clock::setTimeScale(1.0); }
};

double conditionRealSecondsSince(RealClock::time_point start) {
    return std::chrono::duration<double>(RealClock::now() - start).count();
}

TEST_F(ConditionTest, DeadlinePassesWithoutSignal) {
    Clock::setTimeScale(0.01);
    Condition condition;
    const auto realStart = RealClock::now();
    const TimePoint deadline = Clock::deadlineAfter(seconds(3));
    condition.lock();
    bool signalled = true;
    while (signalled && Clock::now() < deadline) signalled = condition.waitUntil(deadline);
    condition.unlock();
    EXPECT_FALSE(signalled);
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_LT(conditionRealSecondsSince(realStart), 2.5);  // 3 logical seconds are 30 ms, unscaled 3 s
}

// Sets the flag under the condition's lock and signals one waiter.
void setReady(Condition& condition, bool& ready) {
    condition.lock();
    ready = true;
    condition.signal();
    condition.unlock();
}

// Waits in 60 s waits until the flag is set; false when a wait ran out first.
bool waitUntilReady(Condition& condition, const bool& ready) {
    condition.lock();
    bool inTime = true;
    while (!ready && inTime) inTime = condition.waitFor(seconds(60));
    condition.unlock();
    return inTime;
}

TEST_F(ConditionTest, SignalWakesAWaiterLongBeforeItsDeadline) {
    Condition condition;
    bool ready = false;
    const auto realStart = RealClock::now();
    Thread signaller("signaller", [&] {
        Clock::sleepFor(milliseconds(10));
        setReady(condition, ready);
    });
    const bool inTime = waitUntilReady(condition, ready);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(inTime);
    EXPECT_LT(conditionRealSecondsSince(realStart), 5.0);
}

// A long wait sleeps in slices of 100 ms; a signal landing just as a slice expires must
// still end the wait instead of being mistaken for the slice's time-out.
TEST_F(ConditionTest, SignalAtTheEndOfAWaitSliceIsNotLost) {
    for (int round = 0; round < 8; ++round) {
        Condition condition;
        bool ready = false;
        const auto realStart = RealClock::now();
        const auto signalAt = realStart + std::chrono::microseconds(99'000 + 250 * round);
        Thread signaller("signaller", [&] {
            std::this_thread::sleep_until(signalAt);
            setReady(condition, ready);
        });
        const bool inTime = waitUntilReady(condition, ready);
        signaller.join();
        EXPECT_TRUE(inTime);
        EXPECT_LT(conditionRealSecondsSince(realStart), 5.0) << "round " << round;
    }
}

TEST_F(ConditionTest, BroadcastWakesEveryWaiter) {
    Condition condition;
    bool go = false;
    int waiting = 0;
    std::atomic<int> woken{0};
    std::vector<std::unique_ptr<Thread>> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.push_back(std::make_unique<Thread>("waiter", [&] {
            condition.lock();
            ++waiting;
            condition.broadcast();
            while (!go) {
                if (!condition.waitFor(seconds(30))) break;
            }
            if (go) woken.fetch_add(1);
            condition.unlock();
        }));
    }
    condition.lock();
    while (waiting < 4) condition.waitFor(seconds(30));
    go = true;
    condition.broadcast();
    condition.unlock();
    for (auto& waiter : waiters) waiter->join();
    EXPECT_EQ(woken.load(), 4);
}

// Two signals given under one hold of the lock wake two waiters, although the wake-ups go
// out only when the lock is given back.
TEST_F(ConditionTest, EachSignalUnderOneHoldWakesAWaiter) {
    Condition condition;
    int waiting = 0;
    int tickets = 0;
    std::atomic<int> served{0};
    std::vector<std::unique_ptr<Thread>> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.push_back(std::make_unique<Thread>("waiter", [&] {
            condition.lock();
            ++waiting;
            condition.broadcast();
            while (tickets == 0) condition.wait();  // untimed: only a signal ends it
            --tickets;
            served.fetch_add(1);
            condition.unlock();
        }));
    }
    condition.lock();
    while (waiting < 2) condition.waitFor(seconds(30));
    tickets = 2;
    condition.signal();
    condition.signal();
    condition.unlock();
    for (auto& waiter : waiters) waiter->join();
    EXPECT_EQ(served.load(), 2);
}

// A signal from a thread that does not hold the lock goes out at once.
TEST_F(ConditionTest, SignalWithoutTheLockWakesAWaiter) {
    Condition condition;
    std::atomic<bool> ready{false};
    Thread signaller("signaller", [&] {
        Clock::sleepFor(milliseconds(10));
        ready.store(true);
        condition.signal();
    });
    condition.lock();
    bool inTime = true;
    while (!ready.load() && inTime) inTime = condition.waitFor(seconds(60));
    condition.unlock();
    EXPECT_TRUE(inTime);
}

// A signal from a thread without the lock that lands while a timed wait is between reading
// the wake-up sequence and looking at the signal count ends the wait at once: the probe
// holds the waiter there until the signal has been given.
TEST_F(ConditionTest, SignalLandingInsideATimedWaitsLookEndsIt) {
    Condition condition;
    std::promise<void> go;
    std::promise<void> given;
    Thread signaller("signaller", [&] {
        go.get_future().wait();
        condition.signal();
        given.set_value();
    });
    bool first = true;
    condition.setTimedWaitProbe([&] {
        if (!std::exchange(first, false)) return;
        go.set_value();
        given.get_future().wait();
    });
    condition.lock();
    const TimePoint deadline = Clock::deadlineAfter(seconds(20));
    EXPECT_TRUE(condition.waitUntil(deadline));
    EXPECT_LT(Clock::now(), deadline) << "the wait slept through the signal to its deadline";
    condition.unlock();
}

// A waiter may free the condition as soon as it has seen its state change, while the
// signalling thread is still sending the wake-up it asked for under the lock.
TEST_F(ConditionTest, ConditionMayBeDestroyedRightAfterTheWaiterSeesItsState) {
    for (int i = 0; i < 300; ++i) {
        auto* condition = new Condition;
        bool ready = false;
        std::thread signaller([condition, &ready] { setReady(*condition, ready); });
        EXPECT_TRUE(waitUntilReady(*condition, ready));
        delete condition;
        signaller.join();
    }
}

TEST_F(ConditionTest, ShorteningTheScaleEndsALongWait) {
    Condition condition;
    const auto realStart = RealClock::now();
    std::atomic<bool> timedOut{false};
    Thread waiter("waiter", [&] {
        condition.lock();
        const TimePoint deadline = Clock::deadlineAfter(seconds(200));
        while (condition.waitUntil(deadline)) {
        }
        condition.unlock();
        timedOut.store(true);
    });
    Clock::sleepFor(milliseconds(20));
    Clock::setTimeScale(0.0001);
    waiter.join();
    EXPECT_TRUE(timedOut.load());
    EXPECT_LT(conditionRealSecondsSince(realStart), 5.0);
}

TEST_F(ConditionTest, SemaphoreCountsSignals) {
    Clock::setTimeScale(0.01);
    Semaphore semaphore(1);
    semaphore.signal();
    semaphore.signal();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore.waitFor(seconds(1))) << i;
    EXPECT_FALSE(semaphore.waitFor(seconds(1)));
}

TEST_F(ConditionTest, SemaphoreWakesABlockedWaiter) {
    Semaphore semaphore;
    Thread signaller("signaller", [&] {
        Clock::sleepFor(milliseconds(10));
        semaphore.signal();
    });
    EXPECT_TRUE(semaphore.waitFor(seconds(30)));
}

// A waiter may free the semaphore as soon as its wait returns, while the signalling thread
// is still inside signal().
TEST_F(ConditionTest, SemaphoreMayBeDestroyedRightAfterTheWaitReturns) {
    for (int i = 0; i < 300; ++i) {
        auto* semaphore = new Semaphore;
        std::thread signaller([semaphore] { semaphore->signal(); });
        semaphore->wait();
        delete semaphore;
        signaller.join();
    }
}

TEST_F(ConditionTest, RecursiveLockMayBeTakenTwiceByOneThread) {
    RecursiveLock lock;
    lock.lock();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
    std::atomic<bool> otherGotIt{true};
    std::thread other([&] { otherGotIt.store(lock.try_lock()); });
    other.join();
    EXPECT_FALSE(otherGotIt.load());
    lock.unlock();
}

TEST(ThreadTest, NamesTheThreadItRuns) {
    std::string seen;
    Thread thread("card.reader.link", [&] { seen = Thread::currentName(); });
    thread.join();
    EXPECT_EQ(seen, "card.reader.link");
    EXPECT_EQ(thread.name(), "card.reader.link");
    EXPECT_EQ(Thread::currentName(), "main");
}

TEST(ThreadTest, DestroyingFromItsOwnBodyDoesNotDeadlock) {
    Semaphore started;
    Semaphore finished;
    Thread* self = new Thread("self.owned", [&] {
        started.wait();
        delete self;  // detaches instead of joining itself
        finished.signal();
    });
    started.signal();
    EXPECT_TRUE(finished.waitFor(seconds(10)));
}

}  // namespace

namespace {

// How the two sides of a hand-off wait for their turn and signal the other.
struct HandOff {
    const char* name;
    bool timedWait;
    bool signalAfterUnlock;
};

// One side of a hand-off: waits for its turn, gives the turn over, signals. Counts the turns
// it took in `taken`.
void passTurns(Condition& condition, int& turn, int me, int rounds, const HandOff& way, std::atomic<int>& taken) {
    for (int round = 0; round < rounds; ++round) {
        condition.lock();
        while (turn != me) {
            if (way.timedWait) {
                condition.waitFor(seconds(600));
            } else {
                condition.wait();
            }
        }
        turn = 1 - me;
        taken.fetch_add(1, std::memory_order_relaxed);
        if (way.signalAfterUnlock) {
            condition.unlock();
            condition.signal();
        } else {
            condition.signal();
            condition.unlock();
        }
    }
}

// Ends the process with what the two sides had done when no turn has passed for a whole
// minute: a lost wake-up leaves both sides waiting for ever, and a machine merely slowed by
// load still passes turns now and then.
class StallWatch {
public:
    StallWatch(const char* name, const std::atomic<int>* taken) : name_(name), taken_(taken) {
        watcher_ = std::thread([this] { watch(); });
    }
    ~StallWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watcher_.join();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        int last = -1;
        while (!ended_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
            const int now = taken_[0].load() + taken_[1].load();
            if (now == last) {
                std::fprintf(stderr, "%s: no turn passed for 60 s, turns taken %d and %d\n", name_,
                             taken_[0].load(), taken_[1].load());
                std::abort();
            }
            last = now;
        }
    }

    const char* name_;
    const std::atomic<int>* taken_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace

// Many quick hand-offs between two threads: a wake-up lost between a waiter giving the lock
// back and going to sleep leaves both sides waiting, which the stall watch reports.
TEST_F(ConditionTest, QuickHandOffsLoseNoWakeUp) {
    const HandOff ways[] = {
        {"untimed, signal under the lock", false, false},
        {"untimed, signal after unlock", false, true},
        {"timed, signal under the lock", true, false},
        {"timed, signal after unlock", true, true},
    };
    constexpr int kRounds = 20000;
    for (const HandOff& way : ways) {
        Condition condition;
        int turn = 0;
        std::atomic<int> taken[2] = {0, 0};
        StallWatch watch(way.name, taken);
        Thread other("other", [&] { passTurns(condition, turn, 1, kRounds, way, taken[1]); });
        passTurns(condition, turn, 0, kRounds, way, taken[0]);
        other.join();
        EXPECT_EQ(turn, 0) << way.name;
    }
}

TEST_F(ConditionTest, QuickSemaphoreHandOffsLoseNoWakeUp) {
    constexpr int kRounds = 20000;
    Semaphore first(1);
    Semaphore second;
    std::atomic<int> passed{0};
    Thread other("other", [&] {
        for (int round = 0; round < kRounds; ++round) {
            second.wait();
            passed.fetch_add(1);
            first.signal();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        first.wait();
        passed.fetch_add(1);
        second.signal();
    }
    other.join();
    EXPECT_EQ(passed.load(), 2 * kRounds);
}
