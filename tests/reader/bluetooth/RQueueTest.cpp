// test-labels: threads
#include "reader/bluetooth/RQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"

using pos::RQueue;

namespace {

// A take that waits waits out its time-out: with the clock stretched a thousandfold a 5-second
// time-out lasts over an hour, so takes still out after a minute of real time waited. The minute
// is the test's patience, never a bound on takes that come back.
constexpr double kTakeStretch = 1000;
constexpr auto kTakePatience = std::chrono::seconds(60);

// Runs `takes` on a thread of its own under the stretched clock, and `meanwhile` on this one;
// true when the takes came back within the patience. Takes that did not are interrupted until
// their thread ends.
bool takesComeBack(RQueue<int>& queue, const std::function<void()>& takes, const std::function<void()>& meanwhile = {}) {
    const double scale = platform::Clock::timeScale();
    platform::Clock::setTimeScale(kTakeStretch);
    std::promise<void> back;
    auto cameBack = back.get_future();
    platform::Thread taker("taker", [&] {
        takes();
        back.set_value();
    });
    if (meanwhile) meanwhile();
    const bool inTime = cameBack.wait_for(kTakePatience) == std::future_status::ready;
    while (cameBack.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) queue.Interrupt();
    taker.join();
    platform::Clock::setTimeScale(scale);
    return inTime;
}

}  // namespace

TEST(RQueueTest, ObjectsComeOutInOrderAndEmptyQueueDropsThem) {
    RQueue<int> queue;
    for (int i = 0; i < 5; ++i) queue.EnterQueue(i);
    EXPECT_EQ(queue.Count(), 5u);
    EXPECT_EQ(queue.OutQueue(), 0);
    EXPECT_EQ(queue.OutQueue(), 1);
    queue.EmptyQueue();
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(RQueueTest, NonBlockingTakeNeverWaits) {
    RQueue<int> queue(false);
    std::optional<int> timed = 1;
    std::optional<int> unlimited = 1;
    EXPECT_TRUE(takesComeBack(queue, [&] {
        timed = queue.OutQueue(5.0);
        unlimited = queue.OutQueue();
    })) << "a take from a queue that does not wait waited";
    EXPECT_FALSE(timed);
    EXPECT_FALSE(unlimited);
}

TEST(RQueueTest, TimedTakeReturnsNothingAfterItsTimeOutAndAnObjectAtOnce) {
    RQueue<int> queue;
    const auto start = platform::Clock::now();
    EXPECT_FALSE(queue.OutQueue(0.2));
    EXPECT_GE(platform::toSeconds(platform::Clock::now() - start), 0.19);

    // The object comes while the taker waits (the pause only lets it reach its wait): a taker
    // that missed the hand-off would wait out its time-out.
    std::optional<int> taken;
    EXPECT_TRUE(takesComeBack(
        queue, [&] { taken = queue.OutQueue(5.0); },
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            queue.EnterQueue(7);
        }))
        << "the waiting taker was not woken by the object";
    EXPECT_EQ(taken, 7);
}

TEST(RQueueTest, InterruptEndsAnUnlimitedWaitAndTheNextTakeWaitsNormally) {
    RQueue<int> queue;
    std::optional<int> taken = 1;
    platform::Thread reader("reader", [&] { taken = queue.OutQueue(); });
    platform::Clock::sleepFor(platform::milliseconds(50));
    queue.Interrupt();
    reader.join();
    EXPECT_FALSE(taken);
    EXPECT_FALSE(queue.isInterrupt());
    EXPECT_FALSE(queue.OutQueue(0.05));  // waits its time-out: the flag was cleared
}

TEST(RQueueTest, InterruptWithObjectsQueuedMakesOnlyTheNextTakeReturnNothing) {
    RQueue<int> queue;
    queue.EnterQueue(1);
    queue.EnterQueue(2);
    queue.Interrupt();
    EXPECT_FALSE(queue.OutQueue());
    EXPECT_EQ(queue.OutQueue(), 1);
    queue.Interrupt();
    queue.ClearInterrupt();
    EXPECT_EQ(queue.OutQueue(), 2);
}

TEST(RQueueTest, ManyProducersOneConsumerLoseNothing) {
    RQueue<int> queue;
    constexpr int kPerProducer = 500;
    std::vector<std::unique_ptr<platform::Thread>> producers;
    for (int p = 0; p < 4; ++p)
        producers.push_back(std::make_unique<platform::Thread>("producer", [&queue, p] {
            for (int i = 0; i < kPerProducer; ++i) queue.EnterQueue(p * kPerProducer + i);
        }));
    long long sum = 0;
    for (int i = 0; i < 4 * kPerProducer; ++i) {
        auto value = queue.OutQueue(5.0);
        ASSERT_TRUE(value);
        sum += *value;
    }
    for (auto& producer : producers) producer->join();
    const long long n = 4 * kPerProducer;
    EXPECT_EQ(sum, n * (n - 1) / 2);
}
