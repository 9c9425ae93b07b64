#pragma once
// One block that the BLE central driver has queued for writing.
#include <cstdint>
#include <memory>

#include "reader/bluetooth/RData.h"

namespace platform {
class Characteristic;
class Peripheral;
}  // namespace platform

namespace pos {

class BLEDeviceInfo;

struct RDataForSend : RData {
    std::shared_ptr<BLEDeviceInfo> mDeviceInfo;
    std::shared_ptr<platform::Peripheral> mPeripheral;
    std::shared_ptr<platform::Characteristic> mCharacteristic;
    uint64_t mBlockNum = 0;
    uint64_t mFrameNum = 0;
};

}  // namespace pos
