#pragma once
// A remote peripheral as one central manager sees it: identity, connection state, the
// services found, and the GATT operations (discovery, read, write, notifications).
// Operations are asynchronous and answer through the PeripheralDelegate on the central's
// queue; they are thread-safe and ignored while the peripheral is not connected.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/BleTypes.h"
#include "platform/ble/BleUUID.h"
#include "platform/foundation/Bytes.h"

namespace platform {

class CentralManager;
class Characteristic;
class PeripheralDelegate;
class Service;
class VirtualRadio;

class Peripheral : public std::enable_shared_from_this<Peripheral> {
public:
    Peripheral(BleUUID identifier, std::optional<std::string> name, std::weak_ptr<CentralManager> central);

    // Stable for the life of the peripheral; also across centrals and runs.
    const BleUUID& identifier() const { return identifier_; }
    std::string identifierString() const { return identifier_.toString(); }
    // The peripheral's own device name (not the advertised local name).
    std::optional<std::string> name() const;

    PeripheralState state() const { return state_.load(); }
    bool isConnected() const { return state() == PeripheralState::Connected; }

    void setDelegate(std::weak_ptr<PeripheralDelegate> delegate);
    std::shared_ptr<PeripheralDelegate> delegate() const;

    // Services found by the last discovery, in the peripheral's order.
    std::vector<std::shared_ptr<Service>> services() const;

    // An empty list asks for every service / every characteristic of the service.
    void discoverServices(const std::vector<BleUUID>& serviceUUIDs);
    void discoverCharacteristics(const std::vector<BleUUID>& characteristicUUIDs,
                                 const std::shared_ptr<Service>& service);
    void readValue(const std::shared_ptr<Characteristic>& characteristic);
    // A write with response is answered by peripheralDidWriteValueForCharacteristic. A write
    // without response longer than maximumWriteValueLength(WithoutResponse), or made while
    // canSendWriteWithoutResponse() is false, is dropped.
    void writeValue(const Bytes& data, const std::shared_ptr<Characteristic>& characteristic, WriteType type);
    void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic);

    // ATT MTU - 3 without response; 512 with response. 20 while not connected.
    size_t maximumWriteValueLength(WriteType type) const;
    // False while the radio's transmit buffer for writes without response is full.
    bool canSendWriteWithoutResponse() const { return canSendWithoutResponse_.load(); }

    std::shared_ptr<CentralManager> central() const { return central_.lock(); }

private:
    friend class VirtualRadio;
    void setState(PeripheralState state) { state_.store(state); }
    void setMtu(size_t mtu) { mtu_.store(mtu); }
    void setCanSendWithoutResponse(bool can) { canSendWithoutResponse_.store(can); }
    void setServices(std::vector<std::shared_ptr<Service>> services);
    std::shared_ptr<VirtualRadio> radio() const;

    BleUUID identifier_;
    std::weak_ptr<CentralManager> central_;
    mutable std::mutex mutex_;
    std::optional<std::string> name_;
    std::weak_ptr<PeripheralDelegate> delegate_;
    std::vector<std::shared_ptr<Service>> services_;
    std::atomic<PeripheralState> state_{PeripheralState::Disconnected};
    std::atomic<size_t> mtu_{23};
    std::atomic<bool> canSendWithoutResponse_{true};
};

}  // namespace platform
