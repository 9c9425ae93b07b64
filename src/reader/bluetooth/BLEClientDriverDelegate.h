/*
 * Abstract interface through which a driver reports failures, radio state, found devices,
 * channels, received bytes and lost links. Its handlers are all pure virtual, so an implementer
 * must define each one, even those it has no use for.
 */
#pragma once
// The events of the BLE central driver, delivered in order on its notify task.
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Error.h"

namespace pos {

// A forward declaration is enough while the class appears only inside shared_ptr; an implementer
// that reads the device must include its header.
class BLEDeviceInfo;

class BLEClientDriverDelegate {
public:
    virtual ~BLEClientDriverDelegate() = default;
    virtual void OperateFail(const platform::Error& error) = 0;
    virtual void BluetoothStateChange(const platform::Error& state) = 0;
    virtual void UpdateDeviceSingle(const std::shared_ptr<BLEDeviceInfo>& device) = 0;
    virtual void UpdateDeviceCollection(const std::map<std::string, std::shared_ptr<BLEDeviceInfo>>& devices) = 0;
    virtual void UpdateChannelComplete(const std::shared_ptr<BLEDeviceInfo>& device) = 0;
    virtual void ListenChannelComplete(const std::string& channel, const std::shared_ptr<BLEDeviceInfo>& device) = 0;
    virtual void RecvData(const platform::Bytes& data, const std::string& channel,
                          const std::shared_ptr<BLEDeviceInfo>& device) = 0;
    virtual void DisconnectDevice(const std::shared_ptr<BLEDeviceInfo>& device) = 0;
};

}  // namespace pos
