// test-labels: threads
#include "platform/foundation/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Condition.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "tests/support/RealTimeWait.h"

using namespace platform;
using RealClock = std::chrono::steady_clock;

namespace {

// The time scale and the main loop are shared by the whole process. Clearing both keeps a scaled
// clock, or a block still waiting on the main loop, from carrying over into the next test.
class DispatchQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        Clock::setTimeScale(1.0);
        RunLoop::main()->runOnce(Duration::zero());
    }
};

// Returns once every block submitted to the serial queue before it has run.
void drain(const std::shared_ptr<DispatchQueue>& queue) {
    // An empty block is enough, because sync returns only after the block has had its turn behind
    // the earlier ones. This must be called from outside the queue: on the queue itself sync runs
    // inline and waits for nothing.
    queue->sync([] {});
}

TEST_F(DispatchQueueTest, SerialQueueRunsOneBlockAtATimeInOrder) {
    auto queue = DispatchQueue::serial("test.serial");
    constexpr int kProducers = 4;
    constexpr int kEach = 100;
    // `running` is the number of blocks inside the queue at this moment, and `overlaps` counts the
    // entries that found another block already there.
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::vector<std::vector<int>> seen(kProducers);  // written only by the queue's blocks
    std::vector<std::unique_ptr<Thread>> producers;
    for (int p = 0; p < kProducers; ++p) {
        // `p` is captured by value, since the loop moves on while the producer is still running.
        producers.push_back(std::make_unique<Thread>("producer", [&, p] {
            for (int i = 0; i < kEach; ++i) {
                queue->async([&, p, i] {
                    // fetch_add returns the value before the addition, so anything but 0 means
                    // that another block has not finished.
                    if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
                    // Blocks 0, 25, 50 and 75 of each producer linger inside, which gives an
                    // overlap time to show up.
                    if (i % 25 == 0) Clock::sleepFor(std::chrono::microseconds(200));
                    seen[p].push_back(i);
                    running.fetch_sub(1);
                });
            }
        }));
    }
    // Joining comes first: only then have all 400 blocks been submitted, and the drain covers only
    // what was submitted before it.
    for (auto& producer : producers) producer->join();
    drain(queue);
    EXPECT_EQ(overlaps.load(), 0);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kEach));
        // Order is checked per producer, because how the four streams interleave is left open.
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[p][i], i);
    }
}

TEST_F(DispatchQueueTest, SyncOnTheSameSerialQueueRunsInline) {
    auto queue = DispatchQueue::serial("test.reentrant");
    EXPECT_FALSE(queue->isCurrent());
    std::atomic<int> step{0};
    bool currentInside = false;
    Semaphore done;
    queue->async([&] {
        currentInside = queue->isCurrent();
        queue->sync([&] { step.store(1); });  // would deadlock if it waited for the queue
        // Gives 2 only if the inner block ran before sync returned. A block merely queued for
        // later would leave 0 here and end in -1.
        step.store(step.load() == 1 ? 2 : -1);
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(seconds(10)));
    EXPECT_TRUE(currentInside);
    EXPECT_EQ(step.load(), 2);
}

TEST_F(DispatchQueueTest, SyncFromOutsideWaitsForTheQueuesEarlierWork) {
    auto queue = DispatchQueue::serial("test.sync");
    // The vector needs no lock: the queue runs its two blocks one after the other, and the last
    // push happens after sync has returned.
    std::vector<int> order;
    queue->async([&] {
        Clock::sleepFor(milliseconds(10));
        order.push_back(1);
    });
    bool onQueue = false;
    queue->sync([&] {
        onQueue = queue->isCurrent();
        order.push_back(2);
    });
    order.push_back(3);
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DispatchQueueTest, SyncAcrossTwoSerialQueuesDoesNotConfuseThem) {
    auto first = DispatchQueue::serial("test.first");
    auto second = DispatchQueue::serial("test.second");
    bool firstCurrentInSecond = true;
    bool secondCurrentInSecond = false;
    // The outer block still occupies the first queue while the inner one runs on the second, yet
    // only the second may count as current there. The starting values are the opposite of the
    // expected ones, so a block that never ran fails the test.
    first->sync([&] {
        second->sync([&] {
            firstCurrentInSecond = first->isCurrent();
            secondCurrentInSecond = second->isCurrent();
        });
    });
    EXPECT_FALSE(firstCurrentInSecond);
    EXPECT_TRUE(secondCurrentInSecond);
}

TEST_F(DispatchQueueTest, MainQueueIsDrainedByTheMainLoopInOrder) {
    std::vector<int> order;
    std::atomic<bool> onMain{true};
    Thread poster("poster", [&] {
        for (int i = 0; i < 20; ++i) {
            DispatchQueue::main()->async([&, i] {
                if (!DispatchQueue::main()->isCurrent()) onMain.store(false);
                order.push_back(i);
            });
        }
    });
    poster.join();
    // The predicate reads `order` on the thread whose loop also runs the blocks, so the plain
    // vector is not shared between threads. The poster has been joined by now, so all 20 blocks
    // are already queued.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return order.size() == 20; }, seconds(5)));
    EXPECT_TRUE(onMain.load());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(DispatchQueueTest, MainQueueSyncFromAWorkerWaitsForTheMainLoop) {
    std::atomic<bool> workerDone{false};
    bool ranOnMain = false;
    Thread worker("worker", [&] {
        DispatchQueue::main()->sync([&] { ranOnMain = RunLoop::isMainThread(); });
        workerDone.store(true);
    });
    // The worker sits in sync until the main loop runs its block, so this thread has to keep the
    // loop turning. Joining the worker here instead would leave each waiting for the other.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return workerDone.load(); }, seconds(10)));
    EXPECT_TRUE(ranOnMain);
    // On the main thread itself sync runs at once.
    bool inline_ = false;
    DispatchQueue::main()->sync([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
}

TEST_F(DispatchQueueTest, GlobalQueueGrowsWhileEveryWorkerIsBlocked) {
    // Each block waits until all of them are running at once: a fixed-size pool smaller
    // than the batch would deadlock here.
    constexpr int kBlocks = 12;
    Condition condition;
    int arrived = 0;
    std::atomic<int> metAll{0};
    DispatchGroup group;
    for (int i = 0; i < kBlocks; ++i) {
        group.async(DispatchQueue::global(), [&] {
            condition.lock();
            ++arrived;
            condition.broadcast();
            // The deadline turns a pool that is too small into a failed check instead of a hang:
            // the first block to give up sees fewer than 12 arrivals and leaves uncounted, so
            // `metAll` stays below 12.
            const TimePoint deadline = Clock::deadlineAfter(seconds(10));
            while (arrived < kBlocks && condition.waitUntil(deadline)) {
            }
            if (arrived == kBlocks) metAll.fetch_add(1);
            condition.unlock();
        });
    }
    // Waiting for the group also keeps the condition and counters on this stack alive until the
    // blocks are done with them.
    EXPECT_TRUE(group.wait(seconds(20)));
    EXPECT_EQ(metAll.load(), kBlocks);
}

TEST_F(DispatchQueueTest, ConcurrentQueueKnowsItsOwnBlocks) {
    auto queue = DispatchQueue::concurrent("test.concurrent");
    auto other = DispatchQueue::concurrent("test.other");
    // Both flags start at the wrong answer, so they pass only if the block really stored its
    // findings.
    std::atomic<bool> own{false};
    std::atomic<bool> foreign{true};
    Semaphore done;
    queue->async([&] {
        own.store(queue->isCurrent());
        foreign.store(other->isCurrent());
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(seconds(10)));
    EXPECT_TRUE(own.load());
    EXPECT_FALSE(foreign.load());
    EXPECT_FALSE(queue->isCurrent());
    EXPECT_EQ(queue->label(), "test.concurrent");
    EXPECT_EQ(queue->kind(), DispatchQueue::Kind::Concurrent);
}

TEST_F(DispatchQueueTest, AfterWaitsTheLogicalDelay) {
    Clock::setTimeScale(0.01);
    const TimePoint start = Clock::now();
    std::atomic<long long> ranAt{0};
    Semaphore done;
    DispatchQueue::global()->after(seconds(3), [&] {
        // The elapsed time is stored as a bare tick count so that it fits an atomic integer, and
        // is turned back into a Duration for the comparison.
        ranAt.store((Clock::now() - start).count());
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(seconds(3000)));  // 30 real seconds
    EXPECT_GE(Duration(ranAt.load()), seconds(3));
}

TEST_F(DispatchQueueTest, AfterOnTheMainQueueRunsInTheMainLoop) {
    Clock::setTimeScale(0.01);
    bool ran = false;
    bool onMain = false;
    DispatchQueue::main()->after(seconds(1), [&] {
        ran = true;
        onMain = RunLoop::isMainThread();
    });
    // The delayed block needs the main loop to run, so this thread turns the loop instead of
    // blocking. The limit is in real time, while the delay of one logical second shrinks to about
    // 10 ms.
    ASSERT_TRUE(testsupport::runUntilReal([&] { return ran; }, std::chrono::seconds(30)));
    EXPECT_TRUE(onMain);
}

TEST_F(DispatchQueueTest, GroupNotifiesOnceEveryMemberHasLeft) {
    DispatchGroup group;
    std::atomic<int> finished{0};
    int finishedAtNotify = -1;
    auto serial = DispatchQueue::serial("test.group");
    for (int i = 0; i < 8; ++i) {
        // Members alternate between a concurrent and a serial queue, so the group has to keep
        // count across queues. Their sleeps grow from 0 to 2100 microseconds to spread out the
        // finishing times.
        group.async(i % 2 ? DispatchQueue::global() : serial, [&, i] {
            Clock::sleepFor(std::chrono::microseconds(300 * i));
            finished.fetch_add(1);
        });
    }
    // Entering here, before notify and before the late thread starts, keeps the group from running
    // empty early and notifying with only eight finished.
    group.enter();  // a member that leaves by hand, later than the blocks
    bool notified = false;
    group.notify(DispatchQueue::main(), [&] {
        finishedAtNotify = finished.load();
        notified = true;
    });
    Thread late("late", [&] {
        Clock::sleepFor(milliseconds(20));
        // Counted before leaving, so the notification, which may follow the leave at once, sees 8
        // + 1 = 9.
        finished.fetch_add(1);
        group.leave();
    });
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return notified; }, seconds(10)));
    EXPECT_EQ(finishedAtNotify, 9);
}

TEST_F(DispatchQueueTest, GroupWithoutMembersNotifiesAtOnce) {
    DispatchGroup group;
    bool notified = false;
    group.notify(DispatchQueue::main(), [&] { notified = true; });
    // Even with an empty group the block goes through the main queue, so the loop must run for it
    // to be seen.
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return notified; }, seconds(5)));
    EXPECT_TRUE(group.wait(Duration::zero()));
}

TEST_F(DispatchQueueTest, GroupWaitTimesOutWhileAMemberStaysInside) {
    Clock::setTimeScale(0.01);
    DispatchGroup group;
    group.enter();
    const auto realStart = RealClock::now();
    EXPECT_FALSE(group.wait(seconds(2)));
    EXPECT_LT(RealClock::now() - realStart, std::chrono::milliseconds(1500));  // unscaled: 2 s
    group.leave();
    EXPECT_TRUE(group.wait(seconds(2)));
    group.leave();  // unbalanced: ignored
    // Shows that the extra leave did not count: had it taken the membership to -1, this enter
    // would bring it back to 0 and the wait below would succeed.
    group.enter();
    EXPECT_FALSE(group.wait(Duration::zero()));
    group.leave();
}

TEST_F(DispatchQueueTest, SerialQueueReleasedWhileWorkIsPendingStillRunsIt) {
    auto queue = DispatchQueue::serial("test.released");
    Semaphore gate;
    std::atomic<int> ran{0};
    Semaphore allDone;
    // Holds the serial queue in its first block, so the ten that follow are still pending when the
    // test gives up its reference.
    queue->async([&] { gate.wait(); });
    for (int i = 0; i < 10; ++i) {
        queue->async([&] {
            // The tenth block gets 9 back from fetch_add and is the one that reports completion.
            if (ran.fetch_add(1) == 9) allDone.signal();
        });
    }
    queue.reset();
    gate.signal();
    ASSERT_TRUE(allDone.waitFor(seconds(10)));
    EXPECT_EQ(ran.load(), 10);
}

TEST_F(DispatchQueueTest, LastReferenceMayDropInsideTheQueuesOwnBlock) {
    auto queue = DispatchQueue::serial("test.self");
    // A weak reference observes the queue's end without prolonging its life. After the reset, the
    // strong reference captured by the block is the one left from this test.
    std::weak_ptr<DispatchQueue> weak = queue;
    Semaphore ran;
    queue->async([queue, &ran] { ran.signal(); });  // the block owns the queue
    queue.reset();
    ASSERT_TRUE(ran.waitFor(seconds(10)));
    // The queue is destroyed on its own worker after the block returns.
    const TimePoint deadline = Clock::deadlineAfter(seconds(10));
    while (!weak.expired() && Clock::now() < deadline) Clock::sleepFor(milliseconds(1));
    EXPECT_TRUE(weak.expired());
}

}  // namespace
