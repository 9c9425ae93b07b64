/*
 * Measures how link settings shape traffic between a central and an echo peripheral. Each test
 * fills in the radio settings and calls start(), which builds the whole chain and returns with
 * notifications switched on. The tests then send writes and compare sizes, drop counters,
 * connection events and recorded times with what the settings allow.
 */
#include <gtest/gtest.h>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/RunLoop.h"
#include "support/CentralRecorder.h"

using namespace platform;
using namespace bletest;

namespace {

// What the link's timing depends on: MTU, packets per connection event, the transmit
// buffer of writes without response, and latency.
class VirtualRadioTimingTest : public ::testing::Test {
protected:
    // Used in place of SetUp because the settings go into VirtualRadio::create and so must be
    // known before anything else is built. The peripheral's MTU is passed separately, as each side
    // has its own limit.
    void start(VirtualRadio::Settings settings, uint16_t peripheralMtu = 517) {
        radio = VirtualRadio::create(settings);
        recorder = std::make_shared<CentralRecorder>();
        central = CentralManager::create(recorder, nullptr, radio);
        ASSERT_TRUE(recorder->waitFor("state"));
        echo = EchoPeripheral::make("R8-echo", peripheralMtu);
        radio->addPeripheral(echo);
        peripheral = connectAndDiscover(central, recorder, echo->identifier());
        ASSERT_TRUE(peripheral);
        peripheral->setNotifyValue(true, characteristicOf(peripheral, kEchoNotify));
        ASSERT_TRUE(recorder->waitFor("notifyState"));
    }

    std::shared_ptr<VirtualRadio> radio;
    std::shared_ptr<CentralRecorder> recorder;
    std::shared_ptr<CentralManager> central;
    std::shared_ptr<EchoPeripheral> echo;
    std::shared_ptr<Peripheral> peripheral;
};

TEST_F(VirtualRadioTimingTest, MtuIsTheSmallerOfBothSidesAndBoundsWritesAndNotifications) {
    VirtualRadio::Settings settings;
    settings.mtu = 185;
    start(settings, 100);
    // The smaller MTU wins, min(185, 100) = 100, and the ATT header of one opcode byte and two
    // handle bytes leaves 97 for the value.
    EXPECT_EQ(peripheral->maximumWriteValueLength(WriteType::WithoutResponse), 97u);
    // A write with response is not bound by the MTU here; 512 bytes is the longest value an ATT
    // attribute may have.
    EXPECT_EQ(peripheral->maximumWriteValueLength(WriteType::WithResponse), 512u);
    EXPECT_EQ(echo->mtu(), 100);

    auto write = characteristicOf(peripheral, kEchoWrite);
    peripheral->writeValue(Bytes(98, 7), write, WriteType::WithoutResponse);  // one too long: dropped
    peripheral->writeValue(Bytes(97, 8), write, WriteType::WithoutResponse);
    ASSERT_TRUE(recorder->waitFor("value"));
    // Only the 97 bytes of 8 arrived. The oversized write is dropped whole, not shortened, unlike
    // the notification below.
    EXPECT_EQ(echo->written(), Bytes(97, 8));
    EXPECT_EQ(radio->stats().writesWithoutResponseDropped, 1u);

    // A notification longer than MTU - 3 arrives cut, as on air.
    EXPECT_TRUE(echo->notify(kEchoNotify, Bytes(150, 9)));
    ASSERT_TRUE(recorder->waitFor("value", 2));
    // Index 0 is the echo of the accepted write, so the peripheral's own notification is index 1.
    EXPECT_EQ(recorder->eventsOf("value")[1].value, Bytes(97, 9));
}

TEST_F(VirtualRadioTimingTest, WritesWithoutResponseGoOutAFewPacketsPerConnectionEvent) {
    VirtualRadio::Settings settings;
    settings.packetsPerEvent = 3;
    settings.writeWithoutResponseBuffer = 12;
    start(settings);
    auto write = characteristicOf(peripheral, kEchoWrite);
    // Read after start(), so the events spent on connecting, discovery and subscribing are left
    // out of the difference.
    uint64_t eventsBefore = radio->stats().connectionEvents;
    // Twelve writes fill the buffer exactly. The run loop is not driven in between, so the central
    // gets no chance to handle a ready callback.
    for (int i = 0; i < 12; ++i) peripheral->writeValue(Bytes(20, static_cast<uint8_t>(i)), write, WriteType::WithoutResponse);
    EXPECT_FALSE(peripheral->canSendWriteWithoutResponse());
    peripheral->writeValue(Bytes(20, 99), write, WriteType::WithoutResponse);  // buffer full: dropped
    // The ready event tells the sender that there is room again after the buffer was full.
    ASSERT_TRUE(recorder->waitFor("ready"));
    EXPECT_TRUE(peripheral->canSendWriteWithoutResponse());
    ASSERT_TRUE(recorder->waitFor("value", 12));
    // The refused write of 99s is not among the 240 bytes.
    EXPECT_EQ(echo->written().size(), 12u * 20u);
    EXPECT_EQ(radio->stats().writesWithoutResponseDropped, 1u);
    // 12 writes at 3 per event need at least 4 events; the echoes ride along in the same events.
    uint64_t events = radio->stats().connectionEvents - eventsBefore;
    EXPECT_GE(events, 4u);
    // Twice the minimum: echoes that needed many events of their own would break this limit.
    EXPECT_LE(events, 8u);
}

TEST_F(VirtualRadioTimingTest, LatencyDelaysEachWay) {
    VirtualRadio::Settings settings;
    settings.latency = milliseconds(100);
    start(settings);
    TimePoint sent = Clock::now();
    peripheral->writeValue(bytesFromString("x"), characteristicOf(peripheral, kEchoWrite), WriteType::WithResponse);
    ASSERT_TRUE(recorder->waitFor("write"));
    ASSERT_TRUE(recorder->waitFor("value"));
    // A write with response is confirmed only after a round trip: 100 ms out and 100 ms back make
    // at least 200 ms.
    EXPECT_GE(recorder->eventsOf("write")[0].at - sent, milliseconds(200));
}

}  // namespace
