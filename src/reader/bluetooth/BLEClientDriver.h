#pragma once
// The Bluetooth LE central of the reader link: owns the platform central, scans, connects and
// discovers the expected GATT table, switches notifications, reads, and writes queued blocks
// in pieces on its send task; every platform event becomes an event record that its notify
// task delivers, in order, to the delegate (the synchronous facade).
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/CentralManagerDelegate.h"
#include "platform/ble/PeripheralDelegate.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/CoreGroup.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "reader/bluetooth/BLEClientDriverDelegate.h"
#include "reader/bluetooth/BLEDeviceInfo.h"
#include "reader/bluetooth/BLEFlowControl.h"
#include "reader/bluetooth/NSSafeMutableDictionary.h"
#include "reader/bluetooth/NSSafeMutableSet.h"
#include "reader/bluetooth/RDataForSend.h"
#include "reader/bluetooth/RQueue.h"

namespace platform {
class CentralManager;
class VirtualRadio;
}  // namespace platform

namespace pos {

class BLEClientDriver : public platform::CentralManagerDelegate,
                        public platform::PeripheralDelegate,
                        public std::enable_shared_from_this<BLEClientDriver> {
public:
    // Error codes of the driver (the text travels as the error's domain).
    enum ErrorCode : long {
        kPowerOn = 0,
        kResetting = 1,
        kUnsupported = 2,
        kPoweredOff = 3,
        kUnauthorized = 4,
        kUnknownState = 5,
        kScanUninitialised = 6,
        kConnectFailed = 7,
        kNoDeviceConnected = 8,
        kListenRefused = 9,
        kSendRefused = 10,
        kReadRefused = 11,
        kBadParameters = 12,
    };
    // A driver error: the text is both its domain and its description.
    static platform::Error makeError(long code, const std::string& text);
    // Kinds of event records.
    enum EventKind {
        kOperateFail = 0,
        kStateChange,
        kDeviceSingle,
        kDeviceCollection,
        kChannelComplete,
        kListenComplete,
        kRecvData,
        kDisconnect
    };

    static constexpr uint64_t kMaxDevices = 1024;
    static constexpr size_t kPieceSize = 20;

    // The driver is held by shared_ptr; its tasks keep it alive while they run, so it outlives
    // them even when a release gives up waiting. The delegate is reached only until
    // detachDelegate. The radio is the phone's shared one when null.
    BLEClientDriver(BLEClientDriverDelegate* delegate, std::shared_ptr<platform::VirtualRadio> radio = nullptr);
    ~BLEClientDriver() override;

    // Releases everything, then starts the queues, the central and the two tasks. Queue mode
    // 0: callbacks on the main queue, 1: a serial queue; 2 is refused (std::invalid_argument).
    void Initialize(int queueMode);
    // The core group the driver's serial queue and its two tasks run in; set before Initialize.
    void setCoreGroup(std::shared_ptr<platform::CoreGroup> group) { coreGroup_ = std::move(group); }
    // For tests: runs on the send task, with no lock held, each time it begins a pause between
    // two looks at its link, so that a test can hold the task there as a busy machine would.
    void setSendPauseProbe(std::function<void()> probe);
    // For tests: runs on the send task, with no lock held, each time it wakes while waiting for
    // the response to a piece, before it looks at its link again.
    void setSendWakeProbe(std::function<void()> probe);
    // For tests: runs on the send task, with no lock held, before each piece it writes, between
    // its last look at the link and the look under the send lock that guards the write.
    void setSendWriteProbe(std::function<void()> probe);
    bool ScanForService(const std::optional<std::vector<platform::BleUUID>>& services);
    bool ScanForService(const std::optional<std::vector<platform::BleUUID>>& services, double duration, int64_t lowRssi,
                        int64_t highRssi, uint64_t expectCount, int option);
    virtual bool ConnectRemoteDevice(const std::shared_ptr<BLEDeviceInfo>& device,
                                     const std::optional<BLEDeviceInfo::ConnectRequest>& request);
    bool ListenDevice(const std::shared_ptr<BLEDeviceInfo>& device, const std::optional<std::string>& channel);
    bool UnListenDevice(const std::shared_ptr<BLEDeviceInfo>& device, const std::optional<std::string>& channel);
    bool DeliverData(const std::optional<platform::Bytes>& data, const std::shared_ptr<BLEDeviceInfo>& device,
                     const std::optional<std::string>& channel);
    bool ExamineDevice(const std::shared_ptr<BLEDeviceInfo>& device, const std::optional<std::string>& channel);
    void StopScan();
    bool DisconnectDevice(const std::shared_ptr<BLEDeviceInfo>& device);
    virtual void Release();
    // No delegate call starts after this returns; one under way on another thread is waited for.
    void detachDelegate();
    std::shared_ptr<BLEDeviceInfo> FindExistDevice(const std::string& uuid);
    std::shared_ptr<BLEDeviceInfo> FindHistoryDevice(const std::optional<std::string>& uuid);
    void FlushDeliverData();
    uint64_t GetCurrentSpeed(const std::shared_ptr<BLEDeviceInfo>& device);

    platform::Error BLEError();
    std::shared_ptr<platform::CentralManager> centralManager();
    int scanOption() const { return scanOption_.load(); }

    // Platform callbacks.
    void centralManagerDidUpdateState(const std::shared_ptr<platform::CentralManager>& central) override;
    void centralManagerDidDiscoverPeripheral(const std::shared_ptr<platform::CentralManager>& central,
                                             const std::shared_ptr<platform::Peripheral>& peripheral,
                                             const platform::AdvertisementData& advertisement, int rssi) override;
    void centralManagerDidConnectPeripheral(const std::shared_ptr<platform::CentralManager>& central,
                                            const std::shared_ptr<platform::Peripheral>& peripheral) override;
    void centralManagerDidFailToConnectPeripheral(const std::shared_ptr<platform::CentralManager>& central,
                                                  const std::shared_ptr<platform::Peripheral>& peripheral,
                                                  const std::optional<platform::Error>& error) override;
    void centralManagerDidDisconnectPeripheral(const std::shared_ptr<platform::CentralManager>& central,
                                               const std::shared_ptr<platform::Peripheral>& peripheral,
                                               const std::optional<platform::Error>& error) override;
    void centralManagerDidRetrievePeripherals(
        const std::shared_ptr<platform::CentralManager>& central,
        const std::vector<std::shared_ptr<platform::Peripheral>>& peripherals) override;
    void peripheralDidDiscoverServices(const std::shared_ptr<platform::Peripheral>& peripheral,
                                       const std::optional<platform::Error>& error) override;
    void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<platform::Peripheral>& peripheral,
                                                        const std::shared_ptr<platform::Service>& service,
                                                        const std::optional<platform::Error>& error) override;
    void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<platform::Peripheral>& peripheral,
                                                   const std::shared_ptr<platform::Characteristic>& characteristic,
                                                   const std::optional<platform::Error>& error) override;
    void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<platform::Peripheral>& peripheral,
                                                  const std::shared_ptr<platform::Characteristic>& characteristic,
                                                  const std::optional<platform::Error>& error) override;
    void peripheralDidUpdateNotificationStateForCharacteristic(
        const std::shared_ptr<platform::Peripheral>& peripheral,
        const std::shared_ptr<platform::Characteristic>& characteristic,
        const std::optional<platform::Error>& error) override;

protected:
    struct Event {
        int kind = 0;
        platform::Error error;
        std::shared_ptr<BLEDeviceInfo> device;
        std::map<std::string, std::shared_ptr<BLEDeviceInfo>> devices;
        platform::Bytes data;
        std::string channel;
    };
    // A task's protect lock: set when the task is submitted, cleared when it has ended.
    struct TaskGate {
        platform::Condition condition;
        bool running = false;
        void begin();
        void end();
        bool waitEnded(platform::Duration timeout);
    };
    // One start of the send and notify tasks. A release stops its run for good and a restart
    // makes a new one, so a task of an earlier run that comes back late (after a release gave
    // up waiting for it) ends instead of taking work meant for the new tasks.
    struct TaskRun {
        std::atomic<bool> stopped{false};
        TaskGate send;
        TaskGate notify;
    };

    virtual void ResetDeviceInfo(const std::shared_ptr<BLEDeviceInfo>& device);
    // The send loop; it runs while taskGoesOn().
    virtual void SendTask();
    // On a send or notify task: false once the task's run was stopped.
    static bool taskGoesOn();
    virtual void CleanUp(const std::shared_ptr<platform::Peripheral>& peripheral);

    // The send loop of the base and speed-up drivers: 20-byte pieces, paced by flow when given.
    void runSendLoop(BLEFlowControl* flow);
    void sendBlockInPieces(const RDataForSend& block, BLEFlowControl* flow);
    void initVariable();
    void UpdateConnectedDevice(const std::shared_ptr<platform::Peripheral>& peripheral);
    void timerForScan();
    bool ListenDevice(const std::shared_ptr<BLEDeviceInfo>& device, const std::optional<std::string>& channel,
                      bool listen);
    void writeWithRespondForResult(const std::optional<platform::Error>& error);
    int64_t selectWriteMode(const std::shared_ptr<platform::Characteristic>& characteristic,
                            const std::shared_ptr<BLEDeviceInfo>& device);
    bool SendBlock(const platform::Bytes& data, const std::shared_ptr<BLEDeviceInfo>& device,
                   const std::string& channel);
    size_t AutoCleanValidDevices();
    void NotifyTask();
    void deliverToDelegate(const Event& event);
    // Runs one task of the run on the task queue, holding the driver only through a weak
    // reference until the task starts.
    void startTask(const std::shared_ptr<TaskRun>& run, void (BLEClientDriver::*task)(), TaskGate TaskRun::*gate);
    void endScanWithCollection();
    void stopScanLocked();
    void setError(long code, const std::string& text);
    std::shared_ptr<BLEDeviceInfo> recordFor(const std::shared_ptr<platform::Peripheral>& peripheral);
    // Waits for the write response of one piece written with response; false when the block is
    // lost, as it is when its link hangs up after the hang-up count `since`.
    bool awaitWriteResponse(const std::shared_ptr<platform::Peripheral>& peripheral, uint64_t since, bool timeStamps);
    // The hang-ups counted so far: a block remembers the count it began at, and its link is
    // gone when the count has moved, even if the peripheral is connected again by then.
    uint64_t disconnectionCount();
    bool linkLostSince(const std::shared_ptr<platform::Peripheral>& peripheral, uint64_t since);
    // Takes sendNotifyCondition_ for writing a piece of a block that began at hang-up count
    // `since`; the lock comes back not held when that link is gone. A hang-up counts itself
    // under the same lock, so a piece written under it never reaches a link made later.
    [[nodiscard]] std::unique_lock<platform::Condition> lockBlockLink(
        const std::shared_ptr<platform::Peripheral>& peripheral, uint64_t since);
    // Pauses the send task for up to `pause`, ending at once at a hang-up; true when the link
    // has been lost since `since`.
    bool pauseUnlessLost(const std::shared_ptr<platform::Peripheral>& peripheral, uint64_t since,
                         platform::Duration pause);
    // The test probe installed in `slot`, or an empty one.
    std::function<void()> sendProbe(std::function<void()> BLEClientDriver::*slot);
    // Drains the flush request after an interrupted take of the send queue.
    void signalFlushDone();

    // Ends a connection attempt: cleans up the peripheral (when given), records the reason
    // and reports the failure to the delegate.
    void failConnect(const std::shared_ptr<platform::Peripheral>& peripheral, const std::string& reason);
    void notifyOperateFail(const platform::Error& error);
    void notifyStateChange(const platform::Error& error);
    void notifyUpdateDeviceSingle(const std::shared_ptr<BLEDeviceInfo>& device);
    void notifyUpdateDeviceCollection(const std::map<std::string, std::shared_ptr<BLEDeviceInfo>>& devices);
    void notifyUpdateChannelComplete(const std::shared_ptr<BLEDeviceInfo>& device);
    void notifyListenChannelComplete(const std::string& channel, const std::shared_ptr<BLEDeviceInfo>& device);
    void notifyRecvData(const platform::Bytes& data, const std::string& channel,
                        const std::shared_ptr<BLEDeviceInfo>& device);
    void notifyDisconnectDevice(const std::shared_ptr<BLEDeviceInfo>& device);

    std::recursive_mutex monitor_;  // the driver's synchronised sections
    std::shared_ptr<platform::VirtualRadio> radio_;
    std::shared_ptr<platform::CoreGroup> coreGroup_;
    std::shared_ptr<platform::DispatchQueue> dispatchQueue_;
    std::shared_ptr<platform::DispatchQueue> taskQueue_;
    platform::Condition blockCondition_;
    bool bBlockFlag_ = false;
    std::vector<std::shared_ptr<platform::Peripheral>> historyPeripherals_;
    std::mutex scanTimerLock_;
    std::shared_ptr<platform::Timer> scanTimer_;
    std::atomic<uint64_t> expectDeviceCount_{kMaxDevices};
    uint64_t sendCurrentBlockNum_ = 0;
    RQueue<std::shared_ptr<RDataForSend>> sendQueue_{true};
    int32_t writeRespond_ = 0;  // under sendNotifyCondition_
    // Counts hang-ups, so that a send task woken by one still sees it after a quick reconnect.
    uint64_t disconnections_ = 0;  // under sendNotifyCondition_
    std::mutex sendProbeLock_;
    std::function<void()> sendPauseProbe_;  // under sendProbeLock_
    std::function<void()> sendWakeProbe_;   // under sendProbeLock_
    std::function<void()> sendWriteProbe_;  // under sendProbeLock_
    platform::Condition sendNotifyCondition_;
    std::atomic<bool> sendTaskExitFlag_{false};
    NSSafeMutableDictionary<std::string, std::shared_ptr<BLEDeviceInfo>> deviceInfos_;
    std::recursive_mutex delegateLock_;  // held while the delegate is called
    BLEClientDriverDelegate* delegate_;
    platform::Condition flushNotifyConditon_;
    std::atomic<bool> isFlushNow_{false};
    RQueue<Event> notifyQueue_{true};
    std::shared_ptr<TaskRun> taskRun_;  // under monitor_
    std::atomic<int> scanOption_{1};
    std::mutex centralLock_;
    std::shared_ptr<platform::CentralManager> centralManager_;
    std::mutex errorLock_;
    platform::Error bleError_;
    std::atomic<int64_t> lowRssi_{std::numeric_limits<int64_t>::min()};
    std::atomic<int64_t> highRssi_{std::numeric_limits<int64_t>::max()};
    std::atomic<double> duration_{9.223372036854775807e18};
    NSSafeMutableSet<std::shared_ptr<platform::Peripheral>> devicesWithoutUUID_;
};

}  // namespace pos
