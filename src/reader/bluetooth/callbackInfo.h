#pragma once
// One record on the BLE facade's callback queue: a scan result, received data or an error.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Error.h"
#include "reader/bluetooth/BLEDevice.h"

namespace pos {

struct callbackInfo {
    enum Type : int64_t { kDeviceFound = 0, kScanComplete = 1, kDataReceived = 4, kError = 5 };

    int64_t type = 0;
    BLEDevice device;
    std::vector<BLEDevice> devices;
    platform::Bytes data;
    std::string channel;
    platform::Error error;
};

}  // namespace pos
