#pragma once
// The phone's Bluetooth LE central role: adapter state, scanning, connecting and retrieving
// peripherals. It runs over a VirtualRadio (the shared one unless given) and calls its
// delegate on the queue it was given. Every operation is thread-safe and asynchronous.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ble/BleTypes.h"
#include "platform/ble/BleUUID.h"
#include "platform/foundation/DispatchQueue.h"

namespace platform {

class CentralManagerDelegate;
class Peripheral;
class VirtualRadio;

class CentralManager : public std::enable_shared_from_this<CentralManager> {
public:
    // Delegate calls run on `queue` (the main queue when null). The state starts Unknown;
    // the first centralManagerDidUpdateState follows asynchronously.
    static std::shared_ptr<CentralManager> create(std::weak_ptr<CentralManagerDelegate> delegate,
                                                  std::shared_ptr<DispatchQueue> queue = nullptr,
                                                  std::shared_ptr<VirtualRadio> radio = nullptr);
    // Ends this central's connections, scan and pending connects.
    ~CentralManager();

    CentralManagerState state() const { return state_.load(); }
    void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate);
    std::shared_ptr<CentralManagerDelegate> delegate() const;
    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }
    const std::shared_ptr<VirtualRadio>& radio() const { return radio_; }

    // Reports peripherals advertising one of the services (any peripheral for an empty list)
    // through centralManagerDidDiscoverPeripheral until stopScan. A new scan replaces the last.
    // Ignored unless powered on.
    void scanForPeripherals(const std::vector<BleUUID>& serviceUUIDs, const ScanOptions& options = {});
    void stopScan();
    bool isScanning() const;

    // Connects when the peripheral is in range and free; never times out (cancel ends it).
    // Answers centralManagerDidConnectPeripheral or centralManagerDidFailToConnectPeripheral.
    void connect(const std::shared_ptr<Peripheral>& peripheral);
    // Ends a connection or a pending connect; answers centralManagerDidDisconnectPeripheral
    // without error. Writes queued before it still go out.
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral>& peripheral);

    // Peripherals known to the phone with these identifiers, in the order asked (unknown
    // identifiers are left out), answered through centralManagerDidRetrievePeripherals.
    void retrievePeripherals(const std::vector<BleUUID>& identifiers);
    // The same, answered at once.
    std::vector<std::shared_ptr<Peripheral>> retrievePeripheralsWithIdentifiers(const std::vector<BleUUID>& identifiers);

    uint64_t id() const { return id_; }

private:
    friend class VirtualRadio;
    CentralManager(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<VirtualRadio> radio);
    void setState(CentralManagerState state) { state_.store(state); }
    // The one Peripheral object of this central for a peripheral identifier.
    std::shared_ptr<Peripheral> peripheralFor(const BleUUID& identifier, const std::optional<std::string>& name);

    const uint64_t id_;
    std::shared_ptr<DispatchQueue> queue_;
    std::shared_ptr<VirtualRadio> radio_;
    std::atomic<CentralManagerState> state_{CentralManagerState::Unknown};
    mutable std::mutex mutex_;
    std::weak_ptr<CentralManagerDelegate> delegate_;
    std::vector<std::shared_ptr<Peripheral>> peripherals_;
};

}  // namespace platform
