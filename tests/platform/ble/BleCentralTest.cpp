/*
 * Drives a central against simulated peripherals on a virtual radio and checks scanning,
 * connecting, reading, writing and notifying. A test adds a peripheral to the radio, makes a
 * request and waits until the recorder, which is the central's delegate, has collected enough
 * events of a given name. Requests return before their outcome is known, so results are read after
 * such a wait. Where something must not happen, the main run loop is run for a fixed time and the
 * events are counted again.
 */
#include <gtest/gtest.h>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/RunLoop.h"
#include "support/CentralRecorder.h"

using namespace platform;
using namespace bletest;

namespace {

// Each test gets its own radio, recorder and central, so peripherals and events of one test can't
// show up in another.
class BleCentralTest : public ::testing::Test {
protected:
    void SetUp() override {
        radio = VirtualRadio::create();
        recorder = std::make_shared<CentralRecorder>();
        central = CentralManager::create(recorder, nullptr, radio);
        // The central has to report its state before a test scans or connects, so the fixture
        // waits for that event. It stays in the recorder, where the first test looks at it.
        ASSERT_TRUE(recorder->waitFor("state"));
    }

    std::shared_ptr<VirtualRadio> radio;
    std::shared_ptr<CentralRecorder> recorder;
    std::shared_ptr<CentralManager> central;
};

TEST_F(BleCentralTest, ReportsPoweredOnFirst) {
    EXPECT_EQ(central->state(), CentralManagerState::PoweredOn);
    EXPECT_EQ(recorder->eventsOf("state").front().state, CentralManagerState::PoweredOn);
}

TEST_F(BleCentralTest, ScanReportsEachPeripheralOnceWithItsAdvertisement) {
    auto named = EchoPeripheral::make("R8-named");
    auto unnamed = EchoPeripheral::make(std::nullopt);
    radio->addPeripheral(named);
    radio->addPeripheral(unnamed);

    central->scanForPeripherals({});
    EXPECT_TRUE(recorder->waitFor("discover", 2));
    // The condition is never true, so the loop runs for the whole time. A peripheral reported
    // twice would make the count below larger than 2.
    RunLoop::main()->runUntil([] { return false; }, milliseconds(350));  // three more advertising rounds
    auto found = recorder->eventsOf("discover");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].peripheral->identifier(), named->identifier());
    EXPECT_EQ(found[0].advertisement.localName, std::optional<std::string>("R8-named"));
    // The name in the advertisement and the peripheral's own name are separate values: here
    // "R8-named" and "echo-device". The second peripheral has neither.
    EXPECT_EQ(found[0].peripheral->name(), std::optional<std::string>("echo-device"));
    EXPECT_EQ(found[0].rssi, -60);
    EXPECT_FALSE(found[1].advertisement.localName);
    EXPECT_FALSE(found[1].peripheral->name());
}

TEST_F(BleCentralTest, ScanFiltersByServiceAndAllowsDuplicatesWhenAsked) {
    auto echo = EchoPeripheral::make("R8-echo");
    VirtualPeripheral::Config other;
    other.localName = "scale";
    other.advertisedServices = {BleUUID("181D")};
    radio->addPeripheral(echo);
    radio->addPeripheral(std::make_shared<VirtualPeripheral>(other));

    ScanOptions duplicates;
    duplicates.allowDuplicates = true;
    central->scanForPeripherals({kEchoService}, duplicates);
    // The filter leaves one matching peripheral, so three events can only come from repeated
    // reports of it.
    EXPECT_TRUE(recorder->waitFor("discover", 3));
    for (const auto& event : recorder->eventsOf("discover")) {
        EXPECT_EQ(event.peripheral->identifier(), echo->identifier());
    }
    central->stopScan();
    EXPECT_FALSE(central->isScanning());
    // An event that was already on its way when the scan stopped may still arrive. This turn of
    // the loop lets it in before the count is taken, so that the comparison below sees new reports
    // alone.
    RunLoop::main()->runOnce(milliseconds(10));
    size_t seen = recorder->count("discover");
    RunLoop::main()->runUntil([] { return false; }, milliseconds(250));
    EXPECT_EQ(recorder->count("discover"), seen);
}

TEST_F(BleCentralTest, ConnectsDiscoversReadsWritesAndNotifies) {
    auto echo = EchoPeripheral::make("R8-echo");
    radio->addPeripheral(echo);
    auto peripheral = connectAndDiscover(central, recorder, echo->identifier());
    ASSERT_TRUE(peripheral);
    EXPECT_TRUE(peripheral->isConnected());
    EXPECT_EQ(echo->connects(), 1);
    ASSERT_EQ(peripheral->services().size(), 1u);
    EXPECT_EQ(peripheral->services()[0]->characteristics().size(), 3u);

    auto notifyChannel = characteristicOf(peripheral, kEchoNotify);
    // Notifying has to be on before the writes, because the peripheral sends written bytes back as
    // notifications and those are what the test reads.
    peripheral->setNotifyValue(true, notifyChannel);
    ASSERT_TRUE(recorder->waitFor("notifyState"));
    EXPECT_FALSE(recorder->eventsOf("notifyState")[0].error);
    EXPECT_TRUE(notifyChannel->isNotifying());

    peripheral->readValue(characteristicOf(peripheral, kEchoRead));
    ASSERT_TRUE(recorder->waitFor("value"));
    EXPECT_EQ(recorder->eventsOf("value")[0].value, bytesFromString("hello"));

    auto writeChannel = characteristicOf(peripheral, kEchoWrite);
    peripheral->writeValue(bytesFromString("abc"), writeChannel, WriteType::WithResponse);
    peripheral->writeValue(bytesFromString("def"), writeChannel, WriteType::WithoutResponse);
    // The count covers the whole test: one value from the read and two from the echoed writes.
    ASSERT_TRUE(recorder->waitFor("value", 3));
    // Taking the bytes of the notifying characteristic alone leaves out the "hello" of the read.
    // The joined result also shows that writes with and without response keep their order.
    EXPECT_EQ(recorder->received(kEchoNotify), bytesFromString("abcdef"));
    ASSERT_EQ(recorder->count("write"), 1u);  // only the write with response is answered
    EXPECT_FALSE(recorder->eventsOf("write")[0].error);
}

TEST_F(BleCentralTest, AttributeServerRefusesWhatTheCharacteristicDoesNotAllow) {
    auto echo = EchoPeripheral::make("R8-echo");
    radio->addPeripheral(echo);
    auto peripheral = connectAndDiscover(central, recorder, echo->identifier());
    ASSERT_TRUE(peripheral);
    auto readOnly = characteristicOf(peripheral, kEchoRead);
    // The four requests are sent without waiting in between. Answers of one kind come in the order
    // of the requests, so writes[0] belongs to this write and writes[1] to the long one.
    peripheral->writeValue(bytesFromString("x"), readOnly, WriteType::WithResponse);
    peripheral->readValue(characteristicOf(peripheral, kEchoWrite));
    peripheral->setNotifyValue(true, readOnly);
    // An attribute value holds at most 512 bytes, so 513 is the shortest length that is refused
    // although the characteristic can be written.
    peripheral->writeValue(Bytes(513, 1), characteristicOf(peripheral, kEchoWrite), WriteType::WithResponse);
    ASSERT_TRUE(recorder->waitFor("notifyState"));
    ASSERT_TRUE(recorder->waitFor("write", 2));

    auto writes = recorder->eventsOf("write");
    EXPECT_EQ(writes[0].error->code, static_cast<long>(AttError::WriteNotPermitted));
    EXPECT_EQ(writes[1].error->code, static_cast<long>(AttError::InvalidAttributeValueLength));
    EXPECT_EQ(recorder->eventsOf("value")[0].error->code, static_cast<long>(AttError::ReadNotPermitted));
    EXPECT_EQ(recorder->eventsOf("notifyState")[0].error->domain, kAttErrorDomain);
    EXPECT_FALSE(readOnly->isNotifying());
    // The refusals happen before the peripheral's own code stores anything, so neither write
    // leaves a byte there.
    EXPECT_TRUE(echo->written().empty());
}

TEST_F(BleCentralTest, RetrievesKnownPeripheralsByIdentifier) {
    auto echo = EchoPeripheral::make("R8-echo");
    radio->addPeripheral(echo);
    BleUUID unknown = BleUUID::random();

    // An unknown identifier is left out of the answer, not returned as a null entry, so the result
    // can be shorter than the request.
    auto now = central->retrievePeripheralsWithIdentifiers({unknown, echo->identifier()});
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0]->identifierString(), echo->identifier().toString());

    // This form answers through an event. The identifiers are in the other order, so the unknown
    // one is skipped in either place.
    central->retrievePeripherals({echo->identifier(), unknown});
    ASSERT_TRUE(recorder->waitFor("retrieve"));
    auto answer = recorder->eventsOf("retrieve")[0].retrieved;
    ASSERT_EQ(answer.size(), 1u);
    // The pointers are compared, not the identifiers.
    EXPECT_EQ(answer[0], now[0]);  // one object per peripheral and central
}

TEST_F(BleCentralTest, CancelEndsConnectionAfterQueuedWritesWithoutError) {
    auto echo = EchoPeripheral::make("R8-echo");
    radio->addPeripheral(echo);
    auto peripheral = connectAndDiscover(central, recorder, echo->identifier());
    ASSERT_TRUE(peripheral);
    // A write without response gives no event to wait for, so the cancel follows at once. The
    // bytes must still reach the peripheral before the link ends.
    peripheral->writeValue(bytesFromString("last"), characteristicOf(peripheral, kEchoWrite), WriteType::WithoutResponse);
    central->cancelPeripheralConnection(peripheral);
    // The state changes within the call, while the disconnect event comes later.
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnecting);
    ASSERT_TRUE(recorder->waitFor("disconnect"));
    EXPECT_FALSE(recorder->eventsOf("disconnect")[0].error);
    EXPECT_FALSE(peripheral->isConnected());
    EXPECT_EQ(echo->written(), bytesFromString("last"));
    // The peripheral learns of the end separately from the central's event, so the loop gets up to
    // a second for it.
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return echo->disconnects() == 1; }, seconds(1)));

    // Writes after the end go nowhere; a new connect works.
    peripheral->writeValue(bytesFromString("lost"), characteristicOf(peripheral, kEchoWrite), WriteType::WithResponse);
    central->connect(peripheral);
    // The first connect event came from connectAndDiscover, so the new one is the second. By then
    // "lost" would have arrived had it been kept for the new connection.
    ASSERT_TRUE(recorder->waitFor("connect", 2));
    EXPECT_EQ(echo->written(), bytesFromString("last"));
}

TEST_F(BleCentralTest, CancellingAPendingConnectReportsADisconnection) {
    auto absent = central->retrievePeripheralsWithIdentifiers({BleUUID::random()});
    EXPECT_TRUE(absent.empty());
    auto echo = EchoPeripheral::make("R8-echo");
    radio->addPeripheral(echo);
    // The peripheral object is fetched while its device is in range and stays usable after the
    // device has left the radio.
    auto peripheral = central->retrievePeripheralsWithIdentifiers({echo->identifier()})[0];
    radio->removePeripheral(echo->identifier());

    central->connect(peripheral);  // out of range: waits
    // A connect has no timeout of its own here: after 60 ms the state is still Connecting, and
    // cancelling is what ends it.
    RunLoop::main()->runUntil([] { return false; }, milliseconds(60));
    EXPECT_EQ(peripheral->state(), PeripheralState::Connecting);
    central->cancelPeripheralConnection(peripheral);
    ASSERT_TRUE(recorder->waitFor("disconnect"));
    EXPECT_EQ(recorder->count("connect"), 0u);

    // The same object can be connected again after the cancel, and this request is made while the
    // device is still away.
    central->connect(peripheral);
    radio->addPeripheral(echo);  // back in range: the pending connect completes
    EXPECT_TRUE(recorder->waitFor("connect"));
}

TEST_F(BleCentralTest, DroppingTheCentralEndsItsConnections) {
    auto echo = EchoPeripheral::make("R8-echo");
    radio->addPeripheral(echo);
    ASSERT_TRUE(connectAndDiscover(central, recorder, echo->identifier()));
    // No cancel is called: releasing the central has to end the link, and the peripheral's own
    // count of disconnects proves it.
    central.reset();
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return echo->disconnects() == 1; }, seconds(2)));
    EXPECT_FALSE(echo->isConnected());
}

}  // namespace
