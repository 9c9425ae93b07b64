#pragma once
// The speed-up BLE central driver: prefers writes without response and paces its pieces to
// 4096 bytes per second; base of the vendor credit-burst driver.
#include "reader/bluetooth/BLEClientDriver.h"

namespace pos {

class BLEClientDriverSpeedup : public BLEClientDriver {
public:
    using BLEClientDriver::BLEClientDriver;

protected:
    void ResetDeviceInfo(const std::shared_ptr<BLEDeviceInfo>& device) override;
    void SendTask() override;
};

}  // namespace pos
