#pragma once
// Receiver of a device search's results.
#include "core/RDeviceInfo.h"

namespace pos {

class DeviceSearchListener {
public:
    virtual ~DeviceSearchListener() = default;
    // One device found; called once per device.
    virtual void discoverOneDevice(const RDeviceInfo& device) = 0;
    // The search has ended.
    virtual void discoverComplete() = 0;
};

}  // namespace pos
