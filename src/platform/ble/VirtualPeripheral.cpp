/*
 * Holds a peripheral's fixed GATT table and the link state its radio writes into it, and passes
 * outgoing actions on to that radio. notify, disconnect and after copy the radio pointer under the
 * mutex and call the radio with the mutex released. The radio calls in here while holding its own
 * lock, so calling it the other way round would risk a deadlock.
 */
#include "platform/ble/VirtualPeripheral.h"

#include "platform/ble/VirtualRadio.h"

namespace platform {

VirtualPeripheral::VirtualPeripheral(Config config) : config_(std::move(config)) {}

const GattCharacteristicSpec* VirtualPeripheral::findCharacteristic(const BleUUID& uuid) const {
    for (const auto& service : config_.services) {
        for (const auto& characteristic : service.characteristics) {
            // Points into config_, which is set once in the constructor, so it stays valid as long
            // as the peripheral.
            if (characteristic.uuid == uuid) return &characteristic;
        }
    }
    return nullptr;
}

bool VirtualPeripheral::notify(const BleUUID& characteristic, const Bytes& value) {
    auto radio = this->radio();
    return radio && radio->notify(identifier(), characteristic, value);
}

void VirtualPeripheral::disconnect() {
    if (auto radio = this->radio()) radio->peripheralDisconnect(identifier());
}

bool VirtualPeripheral::isConnected() const {
    std::lock_guard lock(mutex_);
    return mtu_ != 0;
}

bool VirtualPeripheral::isSubscribed(const BleUUID& characteristic) const {
    std::lock_guard lock(mutex_);
    return subscribed_.count(characteristic) != 0;
}

uint16_t VirtualPeripheral::mtu() const {
    std::lock_guard lock(mutex_);
    return mtu_;
}

void VirtualPeripheral::after(Duration delay, std::function<void()> work) {
    auto radio = this->radio();
    if (!radio) return;
    std::weak_ptr<VirtualPeripheral> weak = weak_from_this();
    std::weak_ptr<VirtualRadio> weakRadio = radio;
    radio->after(delay, [weak, weakRadio, work = std::move(work)] {
        auto self = weak.lock();
        // Skipped when the peripheral is gone or has moved to another radio since the call.
        if (self && self->radio() == weakRadio.lock()) work();
    });
}

std::shared_ptr<VirtualRadio> VirtualPeripheral::radio() const {
    std::lock_guard lock(mutex_);
    return radio_.lock();
}

AttError VirtualPeripheral::onRead(const BleUUID& characteristic, Bytes& value) {
    const auto* definition = findCharacteristic(characteristic);
    if (!definition) return AttError::InvalidHandle;
    value = definition->value;
    return AttError::Success;
}

void VirtualPeripheral::attach(const std::shared_ptr<VirtualRadio>& radio) {
    std::lock_guard lock(mutex_);
    radio_ = radio;
}

void VirtualPeripheral::setConnection(uint16_t mtu) {
    std::lock_guard lock(mutex_);
    mtu_ = mtu;
    // Subscriptions end with the link; the next central starts with none.
    if (mtu == 0) subscribed_.clear();
}

void VirtualPeripheral::setSubscribed(const BleUUID& characteristic, bool subscribed) {
    std::lock_guard lock(mutex_);
    if (subscribed) {
        subscribed_.insert(characteristic);
    } else {
        subscribed_.erase(characteristic);
    }
}

}  // namespace platform
