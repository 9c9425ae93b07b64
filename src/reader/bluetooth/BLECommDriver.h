#pragma once
// The synchronous BLE facade of the reader link: turns the event-driven central driver into
// blocking calls (each waits on one condition for the driver's answer or a time-out), keeps the
// connected device and its channels and the last error, and hands scan results, received data
// and errors to the link manager on a callback thread of its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/BleUUID.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/CoreGroup.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Thread.h"
#include "reader/bluetooth/BLEClientDriverDelegate.h"
#include "reader/bluetooth/BLECommDriverDelegate.h"
#include "reader/bluetooth/BLEDeviceInfo.h"
#include "reader/bluetooth/RQueue.h"
#include "reader/bluetooth/callbackInfo.h"

namespace platform {
class VirtualRadio;
}

namespace pos {

class BLEClientDriver;

class BLECommDriver : public BLEClientDriverDelegate {
public:
    enum ErrorCode : long {
        kStatusWrong = 9,
        kBadParameters = 12,
        kAlreadyConnected = 13,
        kTimeout = 14,
        kChannelMissing = 15,
        kDisconnected = 16,
        kUnknown = 17,
    };

    // Mode 2: the vendor credit-burst driver; 1: the base driver; 0: the speed-up driver;
    // other: the vendor driver that acknowledges every piece. The delegate outlives the facade's
    // callback thread (destroy ends it). The radio is the phone's shared one when null.
    BLECommDriver(BLECommDriverDelegate* delegate, int32_t commMode,
                  std::shared_ptr<platform::VirtualRadio> radio = nullptr);
    explicit BLECommDriver(BLECommDriverDelegate* delegate) : BLECommDriver(delegate, 1) {}
    ~BLECommDriver() override;

    [[nodiscard]] bool initialize();
    void scanDevice(const std::optional<std::vector<platform::BleUUID>>& services, double duration);
    void stopScan();
    [[nodiscard]] bool connectDevice(const std::string& uuid, const BLEDeviceInfo::ConnectRequest& request,
                                     double timeout);
    [[nodiscard]] bool connectDevice(const std::string& uuid, const BLEDeviceInfo::ConnectRequest& request) {
        return connectDevice(uuid, request, 10);
    }
    [[nodiscard]] bool registerListenerForChannel(const std::optional<std::string>& channel, double timeout);
    [[nodiscard]] bool registerListenerForChannel(const std::optional<std::string>& channel) {
        return registerListenerForChannel(channel, 10);
    }
    bool unregisterListenerForChannel(const std::optional<std::string>& channel);
    // Queues the data for writing; returns before it is written.
    [[nodiscard]] bool sendData(const platform::Bytes& data, const std::optional<std::string>& channel);
    std::optional<platform::Bytes> readDataByChannel(const std::optional<std::string>& channel);
    void disconnectDevice();
    // Releases the driver and ends the callback thread. It holds no lock while it waits for the
    // driver's tasks and the callback thread, so a delivery that re-enters the facade can finish.
    void destroy();
    platform::Error getLastError();
    uint64_t getCurrentSpeed();
    bool isConnected() const { return isConnected_.load(); }
    int32_t mCommMode() const { return commMode_; }
    std::shared_ptr<BLEClientDriver> BLEDriver() const { return driver_; }
    // The core group the callback thread and the driver's threads run in; set before use.
    void setCoreGroup(std::shared_ptr<platform::CoreGroup> group);
    std::shared_ptr<BLEDeviceInfo> mDeviceInfo();

    // Driver events, on the driver's notify task.
    void OperateFail(const platform::Error& error) override;
    void BluetoothStateChange(const platform::Error& state) override;
    void UpdateDeviceSingle(const std::shared_ptr<BLEDeviceInfo>& device) override;
    void UpdateDeviceCollection(const std::map<std::string, std::shared_ptr<BLEDeviceInfo>>& devices) override;
    void UpdateChannelComplete(const std::shared_ptr<BLEDeviceInfo>& device) override;
    void ListenChannelComplete(const std::string& channel, const std::shared_ptr<BLEDeviceInfo>& device) override;
    void RecvData(const platform::Bytes& data, const std::string& channel,
                  const std::shared_ptr<BLEDeviceInfo>& device) override;
    void DisconnectDevice(const std::shared_ptr<BLEDeviceInfo>& device) override;

private:
    // With waitLock held: waits for mSignal until the time-out; error 14 when it runs out.
    bool waitAnswer(double seconds);
    void setError(long code, const std::string& text);
    void setDeviceInfo(std::shared_ptr<BLEDeviceInfo> device);
    void enqueueCallback(callbackInfo info);
    bool listen(const std::optional<std::string>& channel, bool registerListen, double timeout);
    void callbackOnBackground(std::shared_ptr<RQueue<callbackInfo>> queue);

    BLECommDriverDelegate* const delegate_;
    const int32_t commMode_;
    std::shared_ptr<BLEClientDriver> driver_;
    std::shared_ptr<platform::CoreGroup> coreGroup_;
    platform::Condition waitLock_;
    bool bSuccess_ = false;
    bool mSignal_ = false;
    bool bManualDisconnect_ = false;
    bool bConnecting_ = false;
    std::optional<std::string> strConnectingDeviceUUID_;
    std::optional<std::string> mLsningChannel_;
    bool isRegisterListen_ = false;
    std::optional<std::string> readingChannel_;
    std::optional<platform::Bytes> readingData_;
    std::atomic<bool> isConnected_{false};
    std::vector<std::string> mChannelUUIDs_;
    std::mutex stateLock_;  // leaf lock of the error, the device record and the callback queue
    platform::Error mError_;
    std::shared_ptr<BLEDeviceInfo> mDeviceInfo_;
    std::shared_ptr<RQueue<callbackInfo>> callbackQueue_;
    std::mutex threadLock_;
    std::unique_ptr<platform::Thread> callbackThread_;
};

}  // namespace pos
