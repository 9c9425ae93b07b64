/*
 * Switches on one radio fault at a time and checks what the central's delegate reports and what
 * the peripheral itself counted. The fixture wires a virtual radio, a recorder and an echo
 * peripheral together; a write travels to the peripheral, which sends the same bytes back as a
 * notification. Callbacks arrive while the main run loop is driven, so a test sets the fault,
 * acts, then waits on the recorder before it checks results. Indexes and counts into the recorder
 * run from the start of the test unless it was cleared.
 */
#include <gtest/gtest.h>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/RunLoop.h"
#include "support/CentralRecorder.h"

using namespace platform;
using namespace bletest;

namespace {

// Each fault switch as the central sees it, over a connected echo peripheral.
class VirtualRadioFaultTest : public ::testing::Test {
public:
    void SetUp() override {
        radio = VirtualRadio::create();
        recorder = std::make_shared<CentralRecorder>();
        central = CentralManager::create(recorder, nullptr, radio);
        // Takes the first state event here, so later tests count from one: the next state change
        // is event number 2.
        ASSERT_TRUE(recorder->waitFor("state"));
        echo = EchoPeripheral::make("R8-echo");
        radio->addPeripheral(echo);
    }

    // Subscribing comes after discovery because characteristicOf searches the services already
    // found on the peripheral. Until the notifyState event arrives, an echo might have no
    // subscriber to go to.
    void connectAndSubscribe() {
        peripheral = connectAndDiscover(central, recorder, echo->identifier());
        ASSERT_TRUE(peripheral);
        peripheral->setNotifyValue(true, characteristicOf(peripheral, kEchoNotify));
        ASSERT_TRUE(recorder->waitFor("notifyState"));
    }

    void send(const std::string& text) {
        peripheral->writeValue(bytesFromString(text), characteristicOf(peripheral, kEchoWrite),
                               WriteType::WithoutResponse);
    }

    std::shared_ptr<VirtualRadio> radio;
    std::shared_ptr<CentralRecorder> recorder;
    std::shared_ptr<CentralManager> central;
    std::shared_ptr<EchoPeripheral> echo;
    std::shared_ptr<Peripheral> peripheral;
};

TEST_F(VirtualRadioFaultTest, DropsTheNextNotificationsOfTheChosenCharacteristic) {
    connectAndSubscribe();
    // With a budget of one, the echo of "a" is lost and those of "b" and "c" get through, so two
    // value events are expected for three writes.
    radio->dropNotifications(1, kEchoNotify);
    send("a");
    send("b");
    send("c");
    ASSERT_TRUE(recorder->waitFor("value", 2));
    // The condition never holds, so the loop runs for the full 60 ms and gives an unexpected third
    // value time to show up before the bytes are compared.
    RunLoop::main()->runUntil([] { return false; }, milliseconds(60));
    EXPECT_EQ(recorder->received(kEchoNotify), bytesFromString("bc"));
    // The fault affects notifications only: all three writes still reached the peripheral.
    EXPECT_EQ(echo->written(), bytesFromString("abc"));
    EXPECT_EQ(radio->stats().notificationsDropped, 1u);
}

TEST_F(VirtualRadioFaultTest, DropFaultForAnotherCharacteristicLeavesThisOneAlone) {
    connectAndSubscribe();
    radio->dropNotifications(5, BleUUID("FFFF"));
    send("a");
    ASSERT_TRUE(recorder->waitFor("value"));
    EXPECT_EQ(recorder->received(kEchoNotify), bytesFromString("a"));
}

TEST_F(VirtualRadioFaultTest, DelayedNotificationHoldsBackTheOnesBehindIt) {
    connectAndSubscribe();
    radio->delayNotifications(1, milliseconds(300));
    // Taken before the first write, so the measured span covers the whole hold of 300 ms.
    TimePoint start = Clock::now();
    send("a");
    send("b");
    ASSERT_TRUE(recorder->waitFor("value", 2));
    auto values = recorder->eventsOf("value");
    EXPECT_EQ(values[0].value, bytesFromString("a"));
    // Only one notification is delayed, yet "b" must still come second: order is kept, and a later
    // notification may not overtake a held one.
    EXPECT_EQ(values[1].value, bytesFromString("b"));
    EXPECT_GE(values[0].at - start, milliseconds(300));
}

TEST_F(VirtualRadioFaultTest, RefusedConnectionFailsThenTheNextOneSucceeds) {
    radio->refuseConnections(1);
    // Connects by hand because connectAndDiscover waits for a connect event, and here a fail event
    // is the expected outcome.
    auto target = central->retrievePeripheralsWithIdentifiers({echo->identifier()})[0];
    target->setDelegate(recorder);
    central->connect(target);
    ASSERT_TRUE(recorder->waitFor("fail"));
    auto failure = recorder->eventsOf("fail")[0];
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->code, static_cast<long>(BleErrorCode::ConnectionFailed));
    EXPECT_EQ(target->state(), PeripheralState::Disconnected);
    // A refused attempt never reaches the peripheral's onConnect, so its counter stays at zero.
    EXPECT_EQ(echo->connects(), 0);

    central->connect(target);
    EXPECT_TRUE(recorder->waitFor("connect"));
}

TEST_F(VirtualRadioFaultTest, LinkLossAndPeripheralDisconnectCarryTheirErrors) {
    struct Case {
        const char* name;
        // Takes the fixture as an argument so that the table's lambdas need no capture; each one
        // ends the connection in a different way.
        std::function<void(VirtualRadioFaultTest&)> cut;
        BleErrorCode expected;
    };
    const Case cases[] = {
        {"link loss", [](VirtualRadioFaultTest& t) { t.radio->dropConnection(t.echo->identifier()); },
         BleErrorCode::ConnectionTimeout},
        {"peripheral", [](VirtualRadioFaultTest& t) { t.echo->disconnect(); }, BleErrorCode::PeripheralDisconnected},
        {"removed", [](VirtualRadioFaultTest& t) { t.radio->removePeripheral(t.echo->identifier()); },
         BleErrorCode::ConnectionTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, connectAndSubscribe's wait for notifyState would be met by the previous
        // pass's event, and index 0 below would pick an old disconnect.
        recorder->clear();
        // SetUp has already added the echo, so the first pass adds the same peripheral again; the
        // radio has to accept that.
        radio->addPeripheral(echo);
        connectAndSubscribe();
        // The recorder's clear() does not touch the peripheral's own counter, which keeps growing
        // over the passes, so each pass compares with its value just before the cut.
        int before = echo->disconnects();
        c.cut(*this);
        ASSERT_TRUE(recorder->waitFor("disconnect"));
        auto event = recorder->eventsOf("disconnect")[0];
        ASSERT_TRUE(event.error);
        EXPECT_EQ(event.error->domain, kBleErrorDomain);
        EXPECT_EQ(event.error->code, static_cast<long>(c.expected));
        EXPECT_FALSE(peripheral->isConnected());
        // Waits instead of checking at once, since the peripheral's callback need not have run by
        // the time the central's event is recorded.
        EXPECT_TRUE(RunLoop::main()->runUntil([&] { return echo->disconnects() == before + 1; }, seconds(1)));
        // Once the link is gone nobody is subscribed, so notify has to report failure.
        EXPECT_FALSE(echo->notify(kEchoNotify, bytesFromString("late")));
    }
}

TEST_F(VirtualRadioFaultTest, PoweringOffEndsEverythingAndReportsOnlyTheState) {
    connectAndSubscribe();
    central->scanForPeripherals({});
    radio->setPoweredOn(false);
    // The first state event came from SetUp, so powering off gives the second.
    ASSERT_TRUE(recorder->waitFor("state", 2));
    EXPECT_EQ(central->state(), CentralManagerState::PoweredOff);
    EXPECT_FALSE(peripheral->isConnected());
    EXPECT_FALSE(central->isScanning());
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return echo->disconnects() == 1; }, seconds(1)));
    // Checked after the peripheral has seen its disconnect, so the link has really ended; the
    // central's delegate is told through the state alone.
    EXPECT_EQ(recorder->count("disconnect"), 0u);

    central->connect(peripheral);  // ignored while off
    central->scanForPeripherals({});
    RunLoop::main()->runUntil([] { return false; }, milliseconds(100));
    // The one connect event is from connectAndSubscribe. A second would mean that the request made
    // while off had been carried out.
    EXPECT_EQ(recorder->count("connect"), 1u);

    radio->setPoweredOn(true);
    ASSERT_TRUE(recorder->waitFor("state", 3));
    EXPECT_EQ(recorder->eventsOf("state")[2].state, CentralManagerState::PoweredOn);
    central->connect(peripheral);
    // Also shows that the same Peripheral object can be connected again after a power cycle.
    EXPECT_TRUE(recorder->waitFor("connect", 2));
}

TEST_F(VirtualRadioFaultTest, OtherAdapterStatesReachTheCentral) {
    for (auto state : {CentralManagerState::Unauthorized, CentralManagerState::Unsupported,
                       CentralManagerState::Resetting}) {
        // Counts first, so the wait below needs a new event and cannot be satisfied by the one
        // from the previous state.
        size_t seen = recorder->count("state");
        radio->setAdapterState(state);
        ASSERT_TRUE(recorder->waitFor("state", seen + 1));
        EXPECT_EQ(central->state(), state);
    }
}

}  // namespace
