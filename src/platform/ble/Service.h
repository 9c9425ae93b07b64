#pragma once
// One GATT service of a connected peripheral as a central sees it, with the
// characteristics discovered so far.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ble/BleUUID.h"

namespace platform {

class Characteristic;
class Peripheral;

class Service {
public:
    Service(BleUUID uuid, std::weak_ptr<Peripheral> peripheral);

    const BleUUID& uuid() const { return uuid_; }
    std::shared_ptr<Peripheral> peripheral() const { return peripheral_.lock(); }

    // Thread-safe; in the peripheral's order. Empty before characteristic discovery.
    std::vector<std::shared_ptr<Characteristic>> characteristics() const;
    std::shared_ptr<Characteristic> findCharacteristic(const BleUUID& uuid) const;

    // Set by the central role when characteristic discovery answers (adds the ones not
    // already known, keeping the objects of those that are).
    void addCharacteristics(const std::vector<std::shared_ptr<Characteristic>>& found);

private:
    BleUUID uuid_;
    std::weak_ptr<Peripheral> peripheral_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Characteristic>> characteristics_;
};

}  // namespace platform
