#pragma once
// The air between the phone's central role and peripherals hosted in this process. It
// models what link timing depends on: the ATT MTU, connection events every connection
// interval carrying a limited number of packets each way, a transmit buffer for writes
// without response, a one-way latency, and faults that a test can switch on. All air
// traffic is handled on the radio's own thread, in logical (Clock) time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ble/BleTypes.h"
#include "platform/ble/BleUUID.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"

namespace platform {

class CentralManager;
class Characteristic;
class Peripheral;
class Service;
class VirtualPeripheral;

class VirtualRadio : public std::enable_shared_from_this<VirtualRadio> {
public:
    struct Settings {
        uint16_t mtu = 185;                            // the phone's ATT MTU
        Duration connectionInterval = milliseconds(15);
        int packetsPerEvent = 4;                       // packets each way per connection event
        int writeWithoutResponseBuffer = 16;           // queued writes without response per connection
        Duration latency = Duration::zero();           // added to every delivery, each way
        Duration advertisingInterval = milliseconds(100);
    };

    struct Stats {
        uint64_t connectionEvents = 0;
        uint64_t packetsToPeripheral = 0;
        uint64_t packetsToCentral = 0;
        uint64_t bytesWrittenWithoutResponse = 0;      // delivered to peripherals
        uint64_t writesWithoutResponseDropped = 0;     // buffer full or too long
        uint64_t notificationsDelivered = 0;
        uint64_t notificationsDropped = 0;             // by the drop fault
    };

    // The phone's adapter, made on first use, powered on.
    static std::shared_ptr<VirtualRadio> shared();
    static std::shared_ptr<VirtualRadio> create();
    static std::shared_ptr<VirtualRadio> create(Settings settings);
    ~VirtualRadio();

    Settings settings() const;
    // Interval, packets per event, buffer and latency apply at once; open connections keep
    // their MTU.
    void setSettings(const Settings& settings);
    Stats stats() const;

    // Hosting. A removed peripheral's connection is lost.
    void addPeripheral(const std::shared_ptr<VirtualPeripheral>& peripheral);
    void removePeripheral(const BleUUID& identifier);
    void removeAllPeripherals();
    std::vector<std::shared_ptr<VirtualPeripheral>> peripherals() const;

    // Adapter state. Leaving PoweredOn ends every connection, pending connect and scan
    // (centrals hear only the state change); PoweredOn again reports it to each central.
    CentralManagerState adapterState() const;
    void setAdapterState(CentralManagerState state);
    void setPoweredOn(bool on) { setAdapterState(on ? CentralManagerState::PoweredOn : CentralManagerState::PoweredOff); }

    // Faults. Counted faults apply to the next matching events; an absent characteristic
    // matches every characteristic.
    void dropNotifications(int count, std::optional<BleUUID> characteristic = std::nullopt);
    // The notification waits `delay` longer; notifications behind it stay behind it.
    void delayNotifications(int count, Duration delay, std::optional<BleUUID> characteristic = std::nullopt);
    // The next connects fail (centralManagerDidFailToConnectPeripheral with ConnectionFailed).
    void refuseConnections(int count);
    // Link loss: the peripheral's connection ends at once with ConnectionTimeout.
    void dropConnection(const BleUUID& peripheralIdentifier);
    void clearFaults();

    // Runs work on the radio's thread after a logical delay.
    void after(Duration delay, std::function<void()> work);

    struct State;

private:
    friend class CentralManager;
    friend class Peripheral;
    friend class VirtualPeripheral;
    explicit VirtualRadio(Settings settings);

    // Central side.
    void registerCentral(const std::shared_ptr<CentralManager>& central);
    void centralGone(uint64_t centralId);
    void startScan(uint64_t centralId, const std::vector<BleUUID>& services, const ScanOptions& options);
    void stopScan(uint64_t centralId);
    bool isScanning(uint64_t centralId) const;
    void connect(uint64_t centralId, const BleUUID& peripheral);
    void cancelConnection(uint64_t centralId, const BleUUID& peripheral);
    bool knows(const BleUUID& identifier, std::optional<std::string>* name) const;
    void discoverServices(uint64_t centralId, const BleUUID& peripheral, const std::vector<BleUUID>& services);
    void discoverCharacteristics(uint64_t centralId, const BleUUID& peripheral,
                                 const std::shared_ptr<Service>& service, const std::vector<BleUUID>& uuids);
    void readValue(uint64_t centralId, const BleUUID& peripheral, const std::shared_ptr<Characteristic>& characteristic);
    void writeValue(uint64_t centralId, const BleUUID& peripheral, const Bytes& data,
                    const std::shared_ptr<Characteristic>& characteristic, WriteType type);
    void setNotifyValue(uint64_t centralId, const BleUUID& peripheral, bool enabled,
                        const std::shared_ptr<Characteristic>& characteristic);

    // Peripheral side.
    bool notify(const BleUUID& peripheral, const BleUUID& characteristic, const Bytes& value);
    void peripheralDisconnect(const BleUUID& peripheral);

    std::shared_ptr<State> state_;
};

}  // namespace platform
