#pragma once
// What a peripheral tells its delegate; every call runs on its central's queue.
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"

namespace platform {

class Characteristic;
class Peripheral;
class Service;

class PeripheralDelegate {
public:
    virtual ~PeripheralDelegate() = default;

    // peripheral->services() holds what was found.
    virtual void peripheralDidDiscoverServices(const std::shared_ptr<Peripheral>& /*peripheral*/,
                                               const std::optional<Error>& /*error*/) {}
    // service->characteristics() holds what was found.
    virtual void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral>& /*peripheral*/,
                                                                const std::shared_ptr<Service>& /*service*/,
                                                                const std::optional<Error>& /*error*/) {}
    // A read answered or a notification arrived; characteristic->value() is the value.
    virtual void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<Peripheral>& /*peripheral*/,
                                                           const std::shared_ptr<Characteristic>& /*characteristic*/,
                                                           const std::optional<Error>& /*error*/) {}
    // The answer to a write with response.
    virtual void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<Peripheral>& /*peripheral*/,
                                                          const std::shared_ptr<Characteristic>& /*characteristic*/,
                                                          const std::optional<Error>& /*error*/) {}
    // The answer to setNotifyValue; characteristic->isNotifying() is the new state.
    virtual void peripheralDidUpdateNotificationStateForCharacteristic(const std::shared_ptr<Peripheral>& /*peripheral*/,
                                                                       const std::shared_ptr<Characteristic>& /*characteristic*/,
                                                                       const std::optional<Error>& /*error*/) {}
    // Room for writes without response again after canSendWriteWithoutResponse() was false.
    virtual void peripheralIsReadyToSendWriteWithoutResponse(const std::shared_ptr<Peripheral>& /*peripheral*/) {}
};

}  // namespace platform
