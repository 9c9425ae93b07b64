/*
 * Turns each GATT request into a radio call carrying the central's id and this peripheral's
 * identifier. The central is held weakly and locked for the length of each call, so a request does
 * nothing once the central is gone. mutex_ guards the name, delegate and service list; connection
 * state, MTU and send flag are atomics read without it.
 */
#include "platform/ble/Peripheral.h"

#include "platform/ble/CentralManager.h"
#include "platform/ble/Characteristic.h"
#include "platform/ble/PeripheralDelegate.h"
#include "platform/ble/Service.h"
#include "platform/ble/VirtualRadio.h"

namespace platform {

Peripheral::Peripheral(BleUUID identifier, std::optional<std::string> name, std::weak_ptr<CentralManager> central)
    : identifier_(std::move(identifier)), central_(std::move(central)), name_(std::move(name)) {}

std::optional<std::string> Peripheral::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void Peripheral::setDelegate(std::weak_ptr<PeripheralDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<PeripheralDelegate> Peripheral::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::vector<std::shared_ptr<Service>> Peripheral::services() const {
    std::lock_guard lock(mutex_);
    // Returns a copy of the list, so a caller can iterate while a new discovery replaces
    // services_. The Service objects themselves are shared.
    return services_;
}

void Peripheral::setServices(std::vector<std::shared_ptr<Service>> services) {
    std::lock_guard lock(mutex_);
    // Keep the objects of services already known so that callers' references stay valid.
    for (auto& service : services) {
        for (const auto& existing : services_) {
            // The new list decides order and membership. With A and B known, a list of B and C
            // ends as the old B and the new C, and A drops out.
            if (existing->uuid() == service->uuid()) service = existing;
        }
    }
    services_ = std::move(services);
}

std::shared_ptr<VirtualRadio> Peripheral::radio() const {
    auto central = central_.lock();
    // Null once the central is gone, so callers must check the result.
    return central ? central->radio() : nullptr;
}

void Peripheral::discoverServices(const std::vector<BleUUID>& serviceUUIDs) {
    auto central = central_.lock();
    if (central) central->radio()->discoverServices(central->id(), identifier_, serviceUUIDs);
}

void Peripheral::discoverCharacteristics(const std::vector<BleUUID>& characteristicUUIDs,
                                         const std::shared_ptr<Service>& service) {
    auto central = central_.lock();
    if (central && service) {
        central->radio()->discoverCharacteristics(central->id(), identifier_, service, characteristicUUIDs);
    }
}

void Peripheral::readValue(const std::shared_ptr<Characteristic>& characteristic) {
    auto central = central_.lock();
    if (central && characteristic) central->radio()->readValue(central->id(), identifier_, characteristic);
}

void Peripheral::writeValue(const Bytes& data, const std::shared_ptr<Characteristic>& characteristic, WriteType type) {
    auto central = central_.lock();
    if (central && characteristic) central->radio()->writeValue(central->id(), identifier_, data, characteristic, type);
}

void Peripheral::setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic) {
    auto central = central_.lock();
    if (central && characteristic) central->radio()->setNotifyValue(central->id(), identifier_, enabled, characteristic);
}

size_t Peripheral::maximumWriteValueLength(WriteType type) const {
    if (type == WriteType::WithResponse) return kMaxAttributeLength;
    // The 3 bytes are the ATT write header, a 1-byte opcode and a 2-byte handle: an MTU of 185
    // leaves 182. The 20 matches the initial MTU of 23, and mtu_ is ignored while not connected.
    return isConnected() ? mtu_.load() - 3 : 20;
}

}  // namespace platform
