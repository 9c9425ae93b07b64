/*
 * Gives tests both ends of a virtual Bluetooth link to observe. CentralRecorder serves as delegate
 * for the manager and for the peripheral, so callbacks of both land in one list and their relative
 * order can be checked. A test creates the central with the recorder, adds an EchoPeripheral to
 * the radio, calls connectAndDiscover and then alternates between acting and waitFor.
 * EchoPeripheral keeps counters of its own, which lets a test compare what the remote side saw
 * with what the central reported.
 */
#pragma once
// Test helpers for the central role: a delegate that records every call, and a small
// virtual peripheral that echoes what is written to it as notifications.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/BleUUID.h"
#include "platform/ble/CentralManager.h"
#include "platform/ble/CentralManagerDelegate.h"
#include "platform/ble/Characteristic.h"
#include "platform/ble/Peripheral.h"
#include "platform/ble/PeripheralDelegate.h"
#include "platform/ble/Service.h"
#include "platform/ble/VirtualPeripheral.h"
#include "platform/foundation/Clock.h"

namespace bletest {

using namespace platform;

// One recorded callback of any kind. A single flat struct serves all kinds, so fields that a kind
// does not use keep their defaults; check kind before reading them.
struct Event {
    // The optional arguments follow the order of the delegate calls. A callback with an error but
    // no characteristic has to pass nullptr in between, as "fail" and "disconnect" do.
    explicit Event(std::string kind_, std::shared_ptr<Peripheral> peripheral_ = nullptr,
                   std::shared_ptr<Characteristic> characteristic_ = nullptr, std::optional<Error> error_ = std::nullopt)
        : kind(std::move(kind_)), peripheral(std::move(peripheral_)), characteristic(std::move(characteristic_)),
          error(std::move(error_)) {}

    std::string kind;  // "state", "discover", "connect", "fail", "disconnect", "retrieve", "services",
                       // "characteristics", "value", "write", "notifyState", "ready"
    std::shared_ptr<Peripheral> peripheral;
    // Set for "value", "write" and "notifyState" only. It points to the live object, so its
    // current value may be newer than the event.
    std::shared_ptr<Characteristic> characteristic;
    // Empty when the callback reported success, and also for kinds whose callback has no error
    // argument, such as "connect" and "ready".
    std::optional<Error> error;
    // Filled for "value" only: the bytes as they were when the callback ran.
    Bytes value;
    // Filled for "discover" only, together with rssi.
    AdvertisementData advertisement;
    int rssi = 0;
    // The whole list from one "retrieve" callback, which is a single event however many
    // peripherals it brings.
    std::vector<std::shared_ptr<Peripheral>> retrieved;
    // Meaningful for "state" only; for other kinds it stays Unknown, whatever the manager's state
    // is.
    CentralManagerState state = CentralManagerState::Unknown;
    // Set by record(), not by the constructor, so an event built by hand has the default time
    // point.
    TimePoint at{};
};

// Shared ownership is expected: connectAndDiscover takes the recorder as a shared pointer and
// installs it as the peripheral's delegate.
class CentralRecorder : public CentralManagerDelegate, public PeripheralDelegate {
public:
    // A snapshot: events recorded afterwards do not appear in the returned vector.
    std::vector<Event> events() const;
    std::vector<Event> eventsOf(const std::string& kind) const;
    // Takes the mutex through eventsOf, so it must not be called with mutex_ already held.
    size_t count(const std::string& kind) const { return eventsOf(kind).size(); }
    // Resets the counts too, so waits and indexes start again from the beginning.
    void clear();
    // Drives the main run loop until `count(kind)` reaches n (logical time-out).
    bool waitFor(const std::string& kind, size_t n = 1, Duration timeout = seconds(5)) const;
    // The values notified or read, concatenated, for one characteristic.
    Bytes received(const BleUUID& characteristic) const;

    void centralManagerDidUpdateState(const std::shared_ptr<CentralManager>& central) override;
    void centralManagerDidDiscoverPeripheral(const std::shared_ptr<CentralManager>& central,
                                             const std::shared_ptr<Peripheral>& peripheral,
                                             const AdvertisementData& advertisement, int rssi) override;
    void centralManagerDidConnectPeripheral(const std::shared_ptr<CentralManager>& central,
                                            const std::shared_ptr<Peripheral>& peripheral) override;
    void centralManagerDidFailToConnectPeripheral(const std::shared_ptr<CentralManager>& central,
                                                  const std::shared_ptr<Peripheral>& peripheral,
                                                  const std::optional<Error>& error) override;
    void centralManagerDidDisconnectPeripheral(const std::shared_ptr<CentralManager>& central,
                                               const std::shared_ptr<Peripheral>& peripheral,
                                               const std::optional<Error>& error) override;
    void centralManagerDidRetrievePeripherals(const std::shared_ptr<CentralManager>& central,
                                              const std::vector<std::shared_ptr<Peripheral>>& peripherals) override;
    void peripheralDidDiscoverServices(const std::shared_ptr<Peripheral>& peripheral,
                                       const std::optional<Error>& error) override;
    void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral>& peripheral,
                                                        const std::shared_ptr<Service>& service,
                                                        const std::optional<Error>& error) override;
    void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<Peripheral>& peripheral,
                                                   const std::shared_ptr<Characteristic>& characteristic,
                                                   const std::optional<Error>& error) override;
    void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<Peripheral>& peripheral,
                                                  const std::shared_ptr<Characteristic>& characteristic,
                                                  const std::optional<Error>& error) override;
    void peripheralDidUpdateNotificationStateForCharacteristic(const std::shared_ptr<Peripheral>& peripheral,
                                                               const std::shared_ptr<Characteristic>& characteristic,
                                                               const std::optional<Error>& error) override;
    void peripheralIsReadyToSendWriteWithoutResponse(const std::shared_ptr<Peripheral>& peripheral) override;

private:
    // The single way into events_, where the arrival time is set. It takes the event by value
    // because it changes the stamp and then moves the event into the list.
    void record(Event event);
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    // In order of arrival over all kinds.
    std::vector<Event> events_;
};

// UUIDs of the echo peripheral.
extern const BleUUID kEchoService;
// The only characteristic whose writes onWrite accepts.
extern const BleUUID kEchoWrite;   // write, write without response
extern const BleUUID kEchoNotify;  // notify
extern const BleUUID kEchoRead;    // read only, value "hello"

// Echoes every write (either kind) as a notification on kEchoNotify; counts what it saw.
class EchoPeripheral : public VirtualPeripheral {
public:
    // Pass nullopt for a device with no name at all. The default maxMtu of 517 matches the default
    // in the timing tests; a smaller one lets the peripheral set the limit.
    static std::shared_ptr<EchoPeripheral> make(std::optional<std::string> localName, uint16_t maxMtu = 517);
    // Public because std::make_shared in make() has to reach it. Use make() to get the echo
    // service, as this constructor takes any configuration as it is.
    explicit EchoPeripheral(Config config) : VirtualPeripheral(std::move(config)) {}

    // Counts onConnect calls over the object's whole life, as nothing resets it; compare with an
    // earlier reading when a test connects more than once.
    int connects() const;
    int disconnects() const;
    // Every accepted byte since construction, over all connections.
    Bytes written() const;

protected:
    void onConnect() override;
    void onDisconnect() override;
    // Runs for both write types. The returned code tells whether the write was accepted.
    AttError onWrite(const BleUUID& characteristic, const Bytes& value, WriteType type) override;

private:
    // Guards the two counters and the bytes below, which callbacks change while tests read them.
    mutable std::mutex mutex_;
    int connects_ = 0;
    int disconnects_ = 0;
    Bytes written_;
};

// Connects the central to the peripheral (recorder as its delegate) and discovers every
// service and characteristic; null on failure.
std::shared_ptr<Peripheral> connectAndDiscover(const std::shared_ptr<CentralManager>& central,
                                               const std::shared_ptr<CentralRecorder>& recorder,
                                               const BleUUID& identifier);
// Null if no discovered service contains the UUID.
std::shared_ptr<Characteristic> characteristicOf(const std::shared_ptr<Peripheral>& peripheral, const BleUUID& uuid);

}  // namespace bletest
