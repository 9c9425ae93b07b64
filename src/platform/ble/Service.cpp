/*
 * Holds the characteristics found so far for one service behind a mutex. Discovery answers add to
 * the list, and readers get a copy of it, so they can loop over it without the lock.
 */
#include "platform/ble/Service.h"

#include "platform/ble/Characteristic.h"

namespace platform {

Service::Service(BleUUID uuid, std::weak_ptr<Peripheral> peripheral)
    : uuid_(std::move(uuid)), peripheral_(std::move(peripheral)) {}

std::vector<std::shared_ptr<Characteristic>> Service::characteristics() const {
    std::lock_guard lock(mutex_);
    return characteristics_;
}

std::shared_ptr<Characteristic> Service::findCharacteristic(const BleUUID& uuid) const {
    std::lock_guard lock(mutex_);
    for (const auto& characteristic : characteristics_) {
        if (characteristic->uuid() == uuid) return characteristic;
    }
    return nullptr;
}

void Service::addCharacteristics(const std::vector<std::shared_ptr<Characteristic>>& found) {
    std::lock_guard lock(mutex_);
    for (const auto& candidate : found) {
        bool known = false;
        for (const auto& existing : characteristics_) {
            if (existing->uuid() == candidate->uuid()) known = true;
        }
        // Each candidate is checked against the growing list, so a UUID that occurs twice in found
        // goes in once.
        if (!known) characteristics_.push_back(candidate);
    }
}

}  // namespace platform
