/*
 * Holds the last value and the notification flag under one mutex, so that one thread can store
 * them while others read. UUID and properties are set at construction and need no lock.
 */
#include "platform/ble/Characteristic.h"

namespace platform {

Characteristic::Characteristic(BleUUID uuid, uint32_t properties, std::weak_ptr<Service> service)
    : uuid_(std::move(uuid)), properties_(properties), service_(std::move(service)) {}

std::optional<Bytes> Characteristic::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

bool Characteristic::isNotifying() const {
    std::lock_guard lock(mutex_);
    return notifying_;
}

void Characteristic::setValue(const Bytes& value) {
    std::lock_guard lock(mutex_);
    value_ = value;
}

void Characteristic::setNotifying(bool notifying) {
    std::lock_guard lock(mutex_);
    notifying_ = notifying;
}

}  // namespace platform
