// test-labels: threads
#include "reader/bluetooth/RQueue.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"

using pos::RQueue;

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
    const auto start = platform::Clock::now();
    EXPECT_FALSE(queue.OutQueue(5.0));
    EXPECT_FALSE(queue.OutQueue());
    EXPECT_LT(platform::toSeconds(platform::Clock::now() - start), 4.0);  // a wait would be 5 s
}

TEST(RQueueTest, TimedTakeReturnsNothingAfterItsTimeOutAndAnObjectAtOnce) {
    RQueue<int> queue;
    const auto start = platform::Clock::now();
    EXPECT_FALSE(queue.OutQueue(0.2));
    EXPECT_GE(platform::toSeconds(platform::Clock::now() - start), 0.19);

    platform::Thread producer("producer", [&] {
        platform::Clock::sleepFor(platform::milliseconds(50));
        queue.EnterQueue(7);
    });
    const auto begin = platform::Clock::now();
    EXPECT_EQ(queue.OutQueue(5.0), 7);
    EXPECT_LT(platform::toSeconds(platform::Clock::now() - begin), 4.0);  // a missed hand-off would wait 5 s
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
