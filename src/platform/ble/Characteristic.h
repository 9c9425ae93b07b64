#pragma once
// One characteristic of a connected peripheral as a central sees it: UUID, properties,
// the last value read or notified, and whether notifications are on.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/ble/BleTypes.h"
#include "platform/ble/BleUUID.h"
#include "platform/foundation/Bytes.h"

namespace platform {

class Service;

class Characteristic {
public:
    Characteristic(BleUUID uuid, uint32_t properties, std::weak_ptr<Service> service);

    const BleUUID& uuid() const { return uuid_; }
    // CharacteristicProperty bits.
    uint32_t properties() const { return properties_; }
    bool hasProperty(uint32_t property) const { return (properties_ & property) != 0; }
    std::shared_ptr<Service> service() const { return service_.lock(); }

    // Thread-safe. The value is the one of the value-update callback being delivered (or
    // the last delivered); nothing before the first read or notification.
    std::optional<Bytes> value() const;
    bool isNotifying() const;

    // Set by the central role just before it calls the delegate.
    void setValue(const Bytes& value);
    void setNotifying(bool notifying);

private:
    BleUUID uuid_;
    uint32_t properties_;
    std::weak_ptr<Service> service_;
    mutable std::mutex mutex_;
    std::optional<Bytes> value_;
    bool notifying_ = false;
};

}  // namespace platform
