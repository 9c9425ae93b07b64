// test-labels: threads
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoopWaiter.h"
#include "platform/foundation/Thread.h"
#include "tests/platform/foundation/support/LoopThread.h"
#include "tests/platform/foundation/support/RecordingWaiter.h"
#include "tests/support/RealTimeWait.h"

using namespace platform;
using loop_test::LoopThread;
using loop_test::RecordingWaiter;
using RealClock = std::chrono::steady_clock;

namespace {

// Work that posts itself again until stopped: it keeps a loop busy for ever.
class RepostingWork {
public:
    explicit RepostingWork(std::shared_ptr<RunLoop> loop) : loop_(std::move(loop)) {
        again_ = [this] {
            ++runs;
            if (reposting_) loop_->post(again_);
        };
        loop_->post(again_);
    }
    // Stops reposting and runs the last copy, which posts nothing.
    void stop() {
        reposting_ = false;
        loop_->runOnce(Duration::zero());
    }
    int runs = 0;

private:
    std::shared_ptr<RunLoop> loop_;
    bool reposting_ = true;
    std::function<void()> again_;
};

class RunLoopTest : public ::testing::Test {
protected:
    void TearDown() override {
        Clock::setTimeScale(1.0);
        // Leave nothing behind for the next test.
        RunLoop::main()->runOnce(Duration::zero());
    }
};

TEST_F(RunLoopTest, PostedWorkRunsInOrderOnTheMainLoop) {
    std::vector<int> order;
    for (int i = 0; i < 50; ++i) RunLoop::main()->post([&order, i] { order.push_back(i); });
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return order.size() == 50; }, seconds(5)));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(RunLoopTest, WorkFromManyThreadsKeepsEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> total{0};
    std::vector<std::unique_ptr<Thread>> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.push_back(std::make_unique<Thread>("producer", [&, t] {
            for (int i = 0; i < kEach; ++i) {
                RunLoop::main()->post([&, t, i] {
                    seen[t].push_back(i);
                    total.fetch_add(1);
                });
            }
        }));
    }
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return total.load() == kThreads * kEach; }, seconds(10)));
    for (auto& producer : producers) producer->join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST_F(RunLoopTest, RunUntilTimesOutInScaledTime) {
    Clock::setTimeScale(0.01);
    const TimePoint start = Clock::now();
    const auto realStart = RealClock::now();
    int checks = 0;
    EXPECT_FALSE(RunLoop::main()->runUntil([&] { return ++checks < 0; }, seconds(5)));
    EXPECT_GE(Clock::now() - start, seconds(5));
    EXPECT_LT(RealClock::now() - realStart, std::chrono::seconds(4));  // unscaled: 5 s
    EXPECT_GT(checks, 2);  // checked repeatedly, not only at the start and the end
}

TEST_F(RunLoopTest, RunUntilRealTimesOutInRealTimeUnderAnyScale) {
    Clock::setTimeScale(0.01);
    const TimePoint start = Clock::now();
    const auto realStart = RealClock::now();
    EXPECT_FALSE(testsupport::runUntilReal([] { return false; }, std::chrono::milliseconds(300)));
    EXPECT_GE(RealClock::now() - realStart, std::chrono::milliseconds(300));
    EXPECT_GE(Clock::now() - start, seconds(30));
    bool ran = false;
    RunLoop::main()->post([&] { ran = true; });
    EXPECT_TRUE(testsupport::runUntilReal([&] { return ran; }, std::chrono::seconds(30)));
}

// Work that posts itself again keeps the loop busy for ever: the deadline still ends the wait,
// and a timer that falls due still gets its turn between the pieces of work.
TEST_F(RunLoopTest, ALoopKeptBusyByWorkStillTimesOutAndFiresItsTimers) {
    Clock::setTimeScale(0.01);
    auto loop = RunLoop::main();
    RepostingWork work(loop);
    bool fired = false;
    auto timer = Timer::scheduled(
        milliseconds(100), false, [&](Timer&) { fired = true; }, loop);

    EXPECT_TRUE(testsupport::runUntilReal([&] { return fired; }, std::chrono::seconds(30), loop));
    const int runsBeforeTimeOut = work.runs;
    EXPECT_FALSE(loop->runUntil([] { return false; }, seconds(1)));
    EXPECT_GT(work.runs, runsBeforeTimeOut);
    work.stop();
}

TEST_F(RunLoopTest, RunUntilSeesAConditionSetByAnotherThread) {
    std::atomic<bool> flag{false};
    Thread setter("setter", [&] {
        Clock::sleepFor(milliseconds(10));
        flag.store(true);
    });
    const auto realStart = RealClock::now();
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return flag.load(); }, seconds(30)));
    EXPECT_LT(RealClock::now() - realStart, std::chrono::seconds(5));
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceAndBecomesInvalid) {
    Clock::setTimeScale(0.01);
    int fired = 0;
    const TimePoint start = Clock::now();
    auto timer = Timer::scheduled(seconds(1), false, [&](Timer&) { ++fired; });
    EXPECT_TRUE(timer->isValid());
    ASSERT_TRUE(testsupport::runUntilReal([&] { return fired > 0; }, std::chrono::seconds(30)));
    EXPECT_GE(Clock::now() - start, seconds(1));
    RunLoop::main()->runUntil([] { return false; }, seconds(2));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, RepeatingTimerFiresUntilInvalidatedFromItsBlock) {
    Clock::setTimeScale(0.01);
    std::vector<TimePoint> fires;
    const TimePoint start = Clock::now();
    auto timer = Timer::scheduled(seconds(1), true, [&](Timer& self) {
        fires.push_back(Clock::now());
        if (fires.size() == 3) self.invalidate();
    });
    // Generous bound for a loaded machine; then a while longer, to see that it stopped at three.
    testsupport::runUntilReal([&] { return fires.size() >= 3; }, std::chrono::seconds(30));
    RunLoop::main()->runUntil([] { return false; }, seconds(3));
    ASSERT_EQ(fires.size(), 3u);
    EXPECT_FALSE(timer->isValid());
    for (size_t i = 0; i < fires.size(); ++i) {
        EXPECT_GE(fires[i] - start, seconds(1.0 * (i + 1))) << i;
    }
}

TEST_F(RunLoopTest, InvalidatedTimerNeverFires) {
    Clock::setTimeScale(0.01);
    bool fired = false;
    auto timer = Timer::scheduled(milliseconds(500), false, [&](Timer&) { fired = true; });
    timer->invalidate();
    RunLoop::main()->runUntil([] { return false; }, seconds(2));
    EXPECT_FALSE(fired);
}

TEST_F(RunLoopTest, DueTimerInvalidatedFromAnotherThreadWhileTheLoopIsBusyDoesNotFire) {
    LoopThread loopThread;
    std::atomic<int> fired{0};
    Semaphore loopBusy;
    Semaphore release;
    loopThread.loop()->post([&] {
        loopBusy.signal();
        release.wait();
    });
    loopBusy.wait();
    auto timer = Timer::scheduled(
        milliseconds(1), false, [&](Timer&) { fired.fetch_add(1); }, loopThread.loop());
    Clock::sleepFor(milliseconds(5));  // the timer is due now, but the loop is held up
    timer->invalidate();
    release.signal();
    loopThread.drain();
    EXPECT_EQ(fired.load(), 0);
}

TEST_F(RunLoopTest, InvalidationFromAnotherThreadRacingTheFireStopsTheTimer) {
    LoopThread loopThread;
    std::mt19937 random(7);
    for (int round = 0; round < 100; ++round) {
        std::atomic<int> fired{0};
        auto timer = Timer::scheduled(
            std::chrono::microseconds(200), true, [&](Timer&) { fired.fetch_add(1); }, loopThread.loop());
        Clock::sleepFor(std::chrono::microseconds(random() % 1000));
        timer->invalidate();
        loopThread.drain();  // a fire already under way has finished now
        const int settled = fired.load();
        Clock::sleepFor(milliseconds(1));
        loopThread.drain();
        ASSERT_EQ(fired.load(), settled) << "round " << round;
    }
}

// The thread that set the waiter sleeps in it: work posted from elsewhere wakes it, and a
// timer's date ends the sleep.
TEST_F(RunLoopTest, TheThreadThatSetAWaiterSleepsInItUntilWorkOrItsNextTimer) {
    LoopThread loopThread;
    auto waiter = std::make_shared<RecordingWaiter>();
    loopThread.setWaiterFromItsThread(waiter);
    ASSERT_TRUE(waiter->entered.waitFor(seconds(10)));
    EXPECT_EQ(waiter->deadlines().back(), RealClock::time_point::max());  // nothing due: no time-out

    Semaphore ran;
    loopThread.loop()->post([&] { ran.signal(); });
    EXPECT_TRUE(ran.waitFor(seconds(10)));

    Semaphore fired;
    const auto before = RealClock::now();
    auto timer = Timer::scheduled(
        milliseconds(200), false, [&](Timer&) { fired.signal(); }, loopThread.loop());
    EXPECT_TRUE(fired.waitFor(seconds(10)));
    const auto deadlines = waiter->deadlines();
    EXPECT_TRUE(std::any_of(deadlines.begin(), deadlines.end(),
                            [&](auto until) { return until > before && until < RealClock::time_point::max(); }));
    loopThread.loop()->setWaiter(nullptr);
}

// Another thread running the loop keeps the loop's own wait.
TEST_F(RunLoopTest, AWaiterIsOnlyTheSleepOfTheThreadThatSetIt) {
    LoopThread loopThread;
    auto waiter = std::make_shared<RecordingWaiter>();
    loopThread.loop()->setWaiter(waiter);  // set from this thread, not the loop's
    loopThread.drain();
    Semaphore ran;
    loopThread.loop()->post([&] { ran.signal(); });
    EXPECT_TRUE(ran.waitFor(seconds(10)));
    EXPECT_TRUE(waiter->deadlines().empty());
    loopThread.loop()->setWaiter(nullptr);
}

// Work that keeps posting more never leaves the loop idle; the waiter (a window's input) is
// still asked to poll, without sleeping, while it goes on.
TEST_F(RunLoopTest, ALoopKeptBusyStillPollsItsWaiter) {
    LoopThread loopThread;
    auto waiter = std::make_shared<RecordingWaiter>();
    loopThread.setWaiterFromItsThread(waiter);
    ASSERT_TRUE(waiter->entered.waitFor(seconds(10)));
    const auto idleWaits = waiter->deadlines().size();

    const auto busyUntil = RealClock::now() + milliseconds(600);
    Semaphore ended;
    std::function<void()> step = [&] {
        const auto sliceEnd = RealClock::now() + milliseconds(2);
        while (RealClock::now() < sliceEnd) {
        }
        if (RealClock::now() < busyUntil) {
            loopThread.loop()->post(step);
        } else {
            ended.signal();
        }
    };
    loopThread.loop()->post(step);
    ASSERT_TRUE(ended.waitFor(seconds(30)));
    const auto deadlines = waiter->deadlines();
    const auto polls = std::count_if(deadlines.begin() + static_cast<long>(idleWaits), deadlines.end(),
                                     [&](auto until) { return until <= busyUntil; });
    EXPECT_GE(polls, 3);
    loopThread.loop()->setWaiter(nullptr);
}

TEST_F(RunLoopTest, MovingTheFireDateEarlierWakesTheLoop) {
    LoopThread loopThread;
    Semaphore fired;
    auto timer = Timer::scheduled(
        seconds(3600), false, [&](Timer&) { fired.signal(); }, loopThread.loop());
    Clock::sleepFor(milliseconds(5));  // the loop is asleep waiting for the far date
    timer->setFireDate(Clock::now());
    EXPECT_TRUE(fired.waitFor(seconds(10)));
}

// A loop asleep until a far timer is woken for a nearer one added from another thread, and
// only then: a later one leaves it asleep, which must not delay the near one.
TEST_F(RunLoopTest, TimerNearerThanTheOneALoopSleepsForWakesIt) {
    LoopThread loopThread;
    auto far = Timer::scheduled(
        seconds(3600), false, [](Timer&) {}, loopThread.loop());
    loopThread.drain();  // asleep until the far date
    auto later = Timer::scheduled(
        seconds(7200), false, [](Timer&) {}, loopThread.loop());
    Semaphore fired;
    auto near = Timer::scheduled(
        milliseconds(1), false, [&](Timer&) { fired.signal(); }, loopThread.loop());
    EXPECT_TRUE(fired.waitFor(seconds(10)));
    far->invalidate();
    later->invalidate();
}

// Invalidation does not wake a sleeping loop, so the timers it leaves behind are released
// as new ones arrive instead of piling up until the loop next wakes.
TEST_F(RunLoopTest, TimersInvalidatedWhileTheLoopSleepsAreReleased) {
    LoopThread loopThread;
    auto keepAsleep = Timer::scheduled(
        seconds(3600), false, [](Timer&) {}, loopThread.loop());
    loopThread.drain();
    std::vector<std::weak_ptr<Timer>> gone;
    for (int i = 0; i < 200; ++i) {
        auto timer = Timer::scheduled(
            seconds(600), false, [](Timer&) {}, loopThread.loop());
        timer->invalidate();
        gone.push_back(timer);
    }
    const auto released = std::count_if(gone.begin(), gone.end(), [](const auto& weak) { return weak.expired(); });
    EXPECT_GE(released, 150);
    keepAsleep->invalidate();
}

// The loop sleeps until its next timer without looking at the clock in between: a change of
// the time scale must wake it to convert the fire date again.
TEST_F(RunLoopTest, ShorteningTheScaleWakesALoopWaitingForAFarTimer) {
    LoopThread thread;
    Semaphore fired;
    auto timer = Timer::scheduled(
        seconds(200), false, [&](Timer&) { fired.signal(); }, thread.loop());
    thread.drain();  // the loop is now asleep until the timer
    const auto realStart = RealClock::now();
    Clock::setTimeScale(0.0001);
    EXPECT_TRUE(fired.waitFor(seconds(50000)));  // 5 real seconds
    EXPECT_LT(std::chrono::duration<double>(RealClock::now() - realStart).count(), 5.0);
}

TEST_F(RunLoopTest, ManualFireRunsTheBlockAndEndsAOneShotTimer) {
    int fired = 0;
    auto timer = Timer::create(seconds(3600), false, [&](Timer&) { ++fired; });
    RunLoop::main()->addTimer(timer);
    timer->fire();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    timer->fire();
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, StopFromAnotherThreadEndsRun) {
    std::shared_ptr<RunLoop> loop;
    Semaphore started;
    std::atomic<bool> returned{false};
    Thread runner("runner", [&] {
        loop = RunLoop::current();
        started.signal();
        loop->run();
        returned.store(true);
    });
    ASSERT_TRUE(started.waitFor(seconds(10))) << "the runner never started";
    Clock::sleepFor(milliseconds(5));
    loop->stop();
    const bool ended = testsupport::runUntilReal([&] { return returned.load(); }, std::chrono::seconds(10));
    if (!ended) {
        // The run goes on for good: the join would hang until CTest's bound.
        std::fprintf(stderr, "a stop from another thread did not end the run within 10 s\n");
        std::abort();
    }
    runner.join();
}

TEST_F(RunLoopTest, StopBeforeRunMakesRunReturnAtOnce) {
    std::atomic<bool> returned{false};
    Thread runner("runner", [&] {
        auto loop = RunLoop::current();
        loop->stop();
        loop->run();
        returned.store(true);
    });
    runner.join();
    EXPECT_TRUE(returned.load());
}

TEST_F(RunLoopTest, RunOnceReportsWhetherAnythingRan) {
    Clock::setTimeScale(0.01);
    EXPECT_FALSE(RunLoop::main()->runOnce(seconds(1)));
    int ran = 0;
    RunLoop::main()->post([&] { ++ran; });
    RunLoop::main()->post([&] { ++ran; });
    EXPECT_TRUE(RunLoop::main()->runOnce(seconds(1)));
    EXPECT_EQ(ran, 2);
}

TEST_F(RunLoopTest, RunOnceReturnsEvenWhenWorkRepostsItself) {
    RepostingWork work(RunLoop::main());
    EXPECT_TRUE(RunLoop::main()->runOnce(Duration::zero()));
    EXPECT_LT(work.runs, 10);
    work.stop();
}

TEST_F(RunLoopTest, EachThreadHasItsOwnLoopAndTheMainThreadRunsMain) {
    EXPECT_TRUE(RunLoop::isMainThread());
    EXPECT_EQ(RunLoop::current(), RunLoop::main());
    EXPECT_TRUE(RunLoop::main()->isCurrent());
    bool otherIsMain = true;
    bool otherLoopIsMain = true;
    bool mainIsCurrentThere = true;
    Thread other("other", [&] {
        otherIsMain = RunLoop::isMainThread();
        otherLoopIsMain = RunLoop::current() == RunLoop::main();
        mainIsCurrentThere = RunLoop::main()->isCurrent();
    });
    other.join();
    EXPECT_FALSE(otherIsMain);
    EXPECT_FALSE(otherLoopIsMain);
    EXPECT_FALSE(mainIsCurrentThere);
}

TEST_F(RunLoopTest, AnotherThreadMayDrainTheMainLoop) {
    bool ranWhileDraining = false;
    bool sawMainThread = true;
    std::atomic<bool> timerFired{false};
    std::shared_ptr<Timer> timer;
    RunLoop::main()->post([&] {
        ranWhileDraining = RunLoop::main()->isCurrent();
        sawMainThread = RunLoop::isMainThread();
        // Scheduled on "the current loop": the main loop this thread is draining.
        timer = Timer::scheduled(milliseconds(1), false, [&](Timer&) { timerFired.store(true); });
    });
    Thread drainer("drainer", [&] { RunLoop::main()->runUntil([&] { return timerFired.load(); }, seconds(10)); });
    drainer.join();
    EXPECT_TRUE(ranWhileDraining);
    EXPECT_FALSE(sawMainThread);
    EXPECT_TRUE(timerFired.load());
}

TEST_F(RunLoopTest, WorkPostedToTheLoopOfAFinishedThreadIsReleased) {
    std::shared_ptr<RunLoop> orphan;
    Thread worker("short.lived", [&] { orphan = RunLoop::current(); });
    worker.join();
    auto payload = std::make_shared<int>(1);
    orphan->post([payload] {});
    EXPECT_EQ(payload.use_count(), 1);
    auto timer = Timer::scheduled(
        seconds(1), true, [payload](Timer&) {}, orphan);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(payload.use_count(), 1);
}

}  // namespace

// Work another thread waits for on a loop whose run() ended on a stop is refused at once, and
// the main queue's sync drops it: neither holds the waiting thread, and the work never runs,
// not even once the loop turns again. A loop that turns answers as ever.
TEST_F(RunLoopTest, WorkWaitedForOnAStoppedLoopIsRefusedAtOnce) {
    RunLoop::main()->post([] { RunLoop::main()->stop(); });
    RunLoop::main()->run();
    EXPECT_TRUE(RunLoop::main()->hasStopped());
    std::atomic<int> ran{0};
    std::atomic<bool> answered{true};
    Semaphore askerEnded;
    Thread asker("asker", [&] {
        answered = RunLoop::main()->runAndWait([&] { ++ran; });
        DispatchQueue::main()->sync([&] { ++ran; });
        askerEnded.signal();
    });
    // Real seconds, far more than a refusal takes; an asker still held then is let go by
    // turning the loop, so that the test fails here instead of hanging on the join.
    const bool refusedAtOnce = askerEnded.waitFor(seconds(10 / Clock::timeScale()));
    if (!refusedAtOnce) RunLoop::main()->runUntil([] { return false; }, seconds(1));
    asker.join();
    ASSERT_TRUE(refusedAtOnce) << "work waited for on a stopped loop still held its asker after 10 s";
    EXPECT_FALSE(answered.load());
    RunLoop::main()->runUntil([] { return false; }, milliseconds(20));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(RunLoop::main()->hasStopped());

    Thread turning("asker", [&] { answered = RunLoop::main()->runAndWait([&] { ++ran; }); });
    const bool answeredInTime = RunLoop::main()->runUntil([&] { return ran.load() == 1; }, seconds(20));
    EXPECT_TRUE(answeredInTime) << "work waited for on a turning loop did not run within 20 s";
    turning.join();
    EXPECT_TRUE(answered.load());
}
