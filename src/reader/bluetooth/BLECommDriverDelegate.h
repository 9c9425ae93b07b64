#pragma once
// What the BLE facade tells the link manager without being asked, on its callback thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "reader/bluetooth/BLEDevice.h"

namespace pos {

class BLECommDriverDelegate {
public:
    virtual ~BLECommDriverDelegate() = default;
    virtual void scanComplete(const std::vector<BLEDevice>& devices) = 0;
    virtual void scanSingleDevice(const BLEDevice& device) = 0;
    virtual void recvData(const platform::Bytes& data, const std::string& channel) = 0;
    virtual void onError(int64_t code, const std::string& message) = 0;
};

}  // namespace pos
