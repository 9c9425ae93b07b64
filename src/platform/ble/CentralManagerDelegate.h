#pragma once
// What a central manager tells its delegate; every call runs on the central's queue.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ble/BleTypes.h"
#include "platform/foundation/Error.h"

namespace platform {

class CentralManager;
class Peripheral;

class CentralManagerDelegate {
public:
    virtual ~CentralManagerDelegate() = default;

    // The adapter's state changed (also the first report after creation); read central.state().
    virtual void centralManagerDidUpdateState(const std::shared_ptr<CentralManager>& /*central*/) {}
    virtual void centralManagerDidDiscoverPeripheral(const std::shared_ptr<CentralManager>& /*central*/,
                                                     const std::shared_ptr<Peripheral>& /*peripheral*/,
                                                     const AdvertisementData& /*advertisement*/,
                                                     int /*rssi*/) {}
    virtual void centralManagerDidConnectPeripheral(const std::shared_ptr<CentralManager>& /*central*/,
                                                    const std::shared_ptr<Peripheral>& /*peripheral*/) {}
    virtual void centralManagerDidFailToConnectPeripheral(const std::shared_ptr<CentralManager>& /*central*/,
                                                          const std::shared_ptr<Peripheral>& /*peripheral*/,
                                                          const std::optional<Error>& /*error*/) {}
    // No error when the central cancelled the connection; an error when the link was lost
    // (ConnectionTimeout) or the peripheral ended it (PeripheralDisconnected).
    virtual void centralManagerDidDisconnectPeripheral(const std::shared_ptr<CentralManager>& /*central*/,
                                                       const std::shared_ptr<Peripheral>& /*peripheral*/,
                                                       const std::optional<Error>& /*error*/) {}
    // Answer of CentralManager::retrievePeripherals.
    virtual void centralManagerDidRetrievePeripherals(const std::shared_ptr<CentralManager>& /*central*/,
                                                      const std::vector<std::shared_ptr<Peripheral>>& /*peripherals*/) {}
};

}  // namespace platform
