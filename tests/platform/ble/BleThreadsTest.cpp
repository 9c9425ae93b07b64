// test-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "support/CentralRecorder.h"

using namespace platform;
using namespace bletest;

namespace {

// A central on its own serial queue, written to from several threads while the
// peripheral notifies from another: everything arrives, in order per writer.
TEST(BleThreadsTest, ConcurrentWritersAndNotificationsOnASerialQueue) {
    auto radio = VirtualRadio::create();
    auto recorder = std::make_shared<CentralRecorder>();
    // With a serial queue the events are delivered one at a time away from the main thread, while
    // the test thread waits on the recorder.
    auto central = CentralManager::create(recorder, DispatchQueue::serial("ble-test"), radio);
    ASSERT_TRUE(recorder->waitFor("state"));
    auto echo = EchoPeripheral::make("R8-echo");
    radio->addPeripheral(echo);
    auto peripheral = connectAndDiscover(central, recorder, echo->identifier());
    ASSERT_TRUE(peripheral);
    auto notifyChannel = characteristicOf(peripheral, kEchoNotify);
    peripheral->setNotifyValue(true, notifyChannel);
    ASSERT_TRUE(recorder->waitFor("notifyState"));

    auto write = characteristicOf(peripheral, kEchoWrite);
    constexpr int kWriters = 4;
    constexpr int kWrites = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer's number is captured by value because the loop changes w while the threads
        // run.
        writers.emplace_back([&, w] {
            for (int i = 0; i < kWrites; ++i) {
                // Each write carries its writer and its position, so the echo tells who sent it
                // and in which order. Writers are 0 to 3 and can't be mistaken for the 0xEE of the
                // notifier.
                peripheral->writeValue({static_cast<uint8_t>(w), static_cast<uint8_t>(i)}, write,
                                       WriteType::WithResponse);
                (void)peripheral->isConnected();
                (void)notifyChannel->value();
            }
        });
    }
    std::atomic<int> extra{0};
    std::thread notifier([&] {
        for (int i = 0; i < 20; ++i) {
            // Only notifications that were accepted are counted, since only those can be waited
            // for.
            if (echo->notify(kEchoNotify, {0xEE, static_cast<uint8_t>(i)})) ++extra;
        }
    });
    // All threads are joined first, so extra has its final value when the expected number of
    // events is worked out.
    for (auto& writer : writers) writer.join();
    notifier.join();

    ASSERT_TRUE(recorder->waitFor("write", kWriters * kWrites, seconds(20)));
    // 4 writers with 25 writes give 100 echoes, and the accepted notifications come on top.
    ASSERT_TRUE(recorder->waitFor("value", kWriters * kWrites + extra.load(), seconds(20)));
    int next[kWriters] = {};
    for (const auto& event : recorder->eventsOf("value")) {
        ASSERT_EQ(event.value.size(), 2u);
        if (event.value[0] == 0xEE) continue;
        // Writers may interleave freely, as in (0,0), (1,0), (0,1), but each one's positions must
        // rise by one from 0. A lost, repeated or swapped write breaks that.
        EXPECT_EQ(event.value[1], next[event.value[0]]++);
    }
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kWrites);

    // Tearing down from the main thread while the radio's thread is busy is safe.
    central->cancelPeripheralConnection(peripheral);
    central.reset();
    radio.reset();
}

}  // namespace
