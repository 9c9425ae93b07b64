/*
 * Turns delegate callbacks into a time-stamped list of events and implements the echoing
 * peripheral that the tests talk to. Each callback builds an Event and passes it to record(),
 * while waitFor drives the main run loop until enough events of one kind are there. On the other
 * side, EchoPeripheral stores what is written and notifies the same bytes back. Both classes guard
 * their data with their own mutex and hand out copies, so a caller never holds a reference into a
 * changing list. connectAndDiscover joins the two in the needed order: connect, services,
 * characteristics.
 */
#include "CentralRecorder.h"

#include "platform/foundation/RunLoop.h"

namespace bletest {

const BleUUID kEchoService{"0000FFE0-0000-1000-8000-00805F9B34FB"};
// A short form equals its expansion on the Bluetooth base UUID, so FFE1 here belongs to the same
// family as the service written out in full above.
const BleUUID kEchoWrite{"FFE1"};
const BleUUID kEchoNotify{"FFE2"};
const BleUUID kEchoRead{"FFE3"};

std::vector<Event> CentralRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Returns the matches in the order they were recorded, so index 0 is the oldest since the last
// clear(). The result is empty if there are none, which is why tests wait before indexing.
std::vector<Event> CentralRecorder::eventsOf(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> found;
    for (const auto& event : events_) {
        if (event.kind == kind) found.push_back(event);
    }
    return found;
}

void CentralRecorder::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// Here n is a total since the last clear(), not a number of new events: with one connect already
// recorded, waiting for another needs n = 2. The condition takes the mutex only for the length of
// each count, so callbacks can record while the loop runs. Returns false if the time runs out
// first.
bool CentralRecorder::waitFor(const std::string& kind, size_t n, Duration timeout) const {
    return RunLoop::main()->runUntil([&] { return count(kind) >= n; }, timeout);
}

// Works on the copy from eventsOf, so the mutex is not held while the bytes are joined. Events
// with an error are skipped, and so are other characteristics: notifications "b" and "c" give
// "bc".
Bytes CentralRecorder::received(const BleUUID& characteristic) const {
    Bytes all;
    for (const auto& event : eventsOf("value")) {
        if (!event.error && event.characteristic->uuid() == characteristic) {
            all.insert(all.end(), event.value.begin(), event.value.end());
        }
    }
    return all;
}

void CentralRecorder::record(Event event) {
    // Stamped on arrival, before waiting for the mutex, so contention does not add to the times
    // that the timing tests compare.
    event.at = Clock::now();
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

void CentralRecorder::centralManagerDidUpdateState(const std::shared_ptr<CentralManager>& central) {
    Event event{"state"};
    // Read during the callback, so the event keeps this state even after central->state() moves
    // on.
    event.state = central->state();
    record(event);
}

void CentralRecorder::centralManagerDidDiscoverPeripheral(const std::shared_ptr<CentralManager>&,
                                                          const std::shared_ptr<Peripheral>& peripheral,
                                                          const AdvertisementData& advertisement, int rssi) {
    Event event{"discover", peripheral};
    event.advertisement = advertisement;
    event.rssi = rssi;
    record(event);
}

void CentralRecorder::centralManagerDidConnectPeripheral(const std::shared_ptr<CentralManager>&,
                                                         const std::shared_ptr<Peripheral>& peripheral) {
    record(Event("connect", peripheral));
}

void CentralRecorder::centralManagerDidFailToConnectPeripheral(const std::shared_ptr<CentralManager>&,
                                                               const std::shared_ptr<Peripheral>& peripheral,
                                                               const std::optional<Error>& error) {
    record(Event("fail", peripheral, nullptr, error));
}

void CentralRecorder::centralManagerDidDisconnectPeripheral(const std::shared_ptr<CentralManager>&,
                                                            const std::shared_ptr<Peripheral>& peripheral,
                                                            const std::optional<Error>& error) {
    record(Event("disconnect", peripheral, nullptr, error));
}

void CentralRecorder::centralManagerDidRetrievePeripherals(const std::shared_ptr<CentralManager>&,
                                                           const std::vector<std::shared_ptr<Peripheral>>& peripherals) {
    Event event{"retrieve"};
    event.retrieved = peripherals;
    record(event);
}

void CentralRecorder::peripheralDidDiscoverServices(const std::shared_ptr<Peripheral>& peripheral,
                                                    const std::optional<Error>& error) {
    record(Event("services", peripheral, nullptr, error));
}

// One event is recorded per call and the service is not kept, so a caller with several services
// has to count the events, as connectAndDiscover does.
void CentralRecorder::peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral>& peripheral,
                                                                     const std::shared_ptr<Service>&,
                                                                     const std::optional<Error>& error) {
    record(Event("characteristics", peripheral, nullptr, error));
}

void CentralRecorder::peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<Peripheral>& peripheral,
                                                                const std::shared_ptr<Characteristic>& characteristic,
                                                                const std::optional<Error>& error) {
    Event event{"value", peripheral, characteristic, error};
    // Copies the bytes now because the event holds only a shared pointer to the characteristic,
    // whose value can be different by the time a test looks. Without a value the copy stays empty.
    if (auto value = characteristic->value()) event.value = *value;
    record(event);
}

void CentralRecorder::peripheralDidWriteValueForCharacteristic(const std::shared_ptr<Peripheral>& peripheral,
                                                               const std::shared_ptr<Characteristic>& characteristic,
                                                               const std::optional<Error>& error) {
    record(Event("write", peripheral, characteristic, error));
}

void CentralRecorder::peripheralDidUpdateNotificationStateForCharacteristic(
    const std::shared_ptr<Peripheral>& peripheral, const std::shared_ptr<Characteristic>& characteristic,
    const std::optional<Error>& error) {
    record(Event("notifyState", peripheral, characteristic, error));
}

void CentralRecorder::peripheralIsReadyToSendWriteWithoutResponse(const std::shared_ptr<Peripheral>& peripheral) {
    record(Event("ready", peripheral));
}

// Given a local name, the device name is still the fixed "echo-device", so the two can be told
// apart; without one, neither is set. The service is advertised in both cases.
std::shared_ptr<EchoPeripheral> EchoPeripheral::make(std::optional<std::string> localName, uint16_t maxMtu) {
    Config config;
    config.name = localName ? std::optional<std::string>("echo-device") : std::nullopt;
    config.localName = localName;
    config.advertisedServices = {kEchoService};
    config.maxMtu = maxMtu;
    // One service with three characteristics, each allowing different operations. Only the
    // readable one starts with a value.
    config.services = {GattServiceSpec{
        kEchoService,
        {
            {kEchoWrite, CharacteristicProperty::Write | CharacteristicProperty::WriteWithoutResponse, {}},
            {kEchoNotify, CharacteristicProperty::Notify, {}},
            {kEchoRead, CharacteristicProperty::Read, bytesFromString("hello")},
        }}};
    return std::make_shared<EchoPeripheral>(config);
}

int EchoPeripheral::connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
}

int EchoPeripheral::disconnects() const {
    std::lock_guard lock(mutex_);
    return disconnects_;
}

Bytes EchoPeripheral::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

void EchoPeripheral::onConnect() {
    std::lock_guard lock(mutex_);
    ++connects_;
}

void EchoPeripheral::onDisconnect() {
    std::lock_guard lock(mutex_);
    ++disconnects_;
}

// Accepts writes to kEchoWrite only and ignores the write type, so both kinds are stored and
// echoed alike. Successive writes are appended without a separator: "a", "b", "c" are kept as
// "abc".
AttError EchoPeripheral::onWrite(const BleUUID& characteristic, const Bytes& value, WriteType) {
    if (characteristic != kEchoWrite) return AttError::WriteNotPermitted;
    {
        std::lock_guard lock(mutex_);
        // Stored before the echo goes out, so a test that has received the echo will also find the
        // bytes in written().
        written_.insert(written_.end(), value.begin(), value.end());
    }
    // The result is not used: the write succeeds even if the notification could not be sent.
    notify(kEchoNotify, value);
    return AttError::Success;
}

// Counts the events of a kind before each request and then waits for more than that, so events
// left from an earlier connection cannot satisfy the wait. On a second connection, for example,
// connects is 1 and the wait asks for 2.
std::shared_ptr<Peripheral> connectAndDiscover(const std::shared_ptr<CentralManager>& central,
                                               const std::shared_ptr<CentralRecorder>& owner,
                                               const BleUUID& identifier) {
    CentralRecorder& recorder = *owner;
    auto found = central->retrievePeripheralsWithIdentifiers({identifier});
    if (found.empty()) return nullptr;
    auto peripheral = found.front();
    // Set before connecting, as the discovery results below are reported to the peripheral's
    // delegate and not to the central's.
    peripheral->setDelegate(owner);
    size_t connects = recorder.count("connect");
    central->connect(peripheral);
    if (!recorder.waitFor("connect", connects + 1)) return nullptr;
    size_t services = recorder.count("services");
    peripheral->discoverServices({});
    if (!recorder.waitFor("services", services + 1)) return nullptr;
    size_t characteristics = recorder.count("characteristics");
    auto list = peripheral->services();
    for (const auto& service : list) peripheral->discoverCharacteristics({}, service);
    // Each service answers with its own event, so two services after a count of 3 means waiting
    // for 5. With no services the target equals the current count.
    if (!recorder.waitFor("characteristics", characteristics + list.size())) return nullptr;
    return peripheral;
}

// Searches the services in order and returns the first match. The result is null if the UUID is
// not among what has been discovered, so call it after connectAndDiscover.
std::shared_ptr<Characteristic> characteristicOf(const std::shared_ptr<Peripheral>& peripheral, const BleUUID& uuid) {
    for (const auto& service : peripheral->services()) {
        if (auto found = service->findCharacteristic(uuid)) return found;
    }
    return nullptr;
}

}  // namespace bletest
