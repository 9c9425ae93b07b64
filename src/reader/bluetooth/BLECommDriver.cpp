/*
 * Turns driver requests into blocking calls by one handshake: under waitLock_ the caller clears
 * mSignal_ and bSuccess_, asks the driver and sleeps in waitAnswer, which lets go of the lock so
 * that an event handler can store the outcome, set mSignal_ and broadcast. Scan results,
 * unsolicited data and errors travel through callbackQueue_ to a separate thread, which calls the
 * delegate without waitLock_. Scanning and sending do not wait for an event. Callbacks flow only
 * after initialize has succeeded and until destroy.
 */
#include "reader/bluetooth/BLECommDriver.h"

#include <mutex>

#include "platform/ble/Characteristic.h"
#include "platform/ble/Peripheral.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/BLEClientDriver.h"
#include "reader/bluetooth/BLEClientDriverSpeedup.h"
#include "reader/bluetooth/BLEClientDriverSpeedupByVendor.h"
#include "reader/bluetooth/BLEClientDriverSpeedupByVendorEx.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

using platform::Bytes;
using platform::Error;

// The driver is created in the body, once the members are initialised, because it receives this as
// its delegate. A mode outside 0 to 2, such as 3 or -1, takes the default case.
BLECommDriver::BLECommDriver(BLECommDriverDelegate* delegate, int32_t commMode,
                             std::shared_ptr<platform::VirtualRadio> radio)
    : delegate_(delegate), commMode_(commMode), mError_(BLEClientDriver::makeError(kUnknown, "unknow error.")) {
    switch (commMode) {
        case 2: driver_ = std::make_shared<BLEClientDriverSpeedupByVendor>(this, radio); break;
        case 1: driver_ = std::make_shared<BLEClientDriver>(this, radio); break;
        case 0: driver_ = std::make_shared<BLEClientDriverSpeedup>(this, radio); break;
        default: driver_ = std::make_shared<BLEClientDriverSpeedupByVendorEx>(this, radio); break;
    }
}

BLECommDriver::~BLECommDriver() {
    destroy();
    // The driver may outlive this facade by a task that a release gave up waiting for.
    driver_->detachDelegate();
}

void BLECommDriver::setError(long code, const std::string& text) {
    std::lock_guard<std::mutex> guard(stateLock_);
    mError_ = BLEClientDriver::makeError(code, text);
}

// Takes only stateLock_, so the error can be read while another thread holds waitLock_.
Error BLECommDriver::getLastError() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return mError_;
}

std::shared_ptr<BLEDeviceInfo> BLECommDriver::mDeviceInfo() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return mDeviceInfo_;
}

void BLECommDriver::setDeviceInfo(std::shared_ptr<BLEDeviceInfo> device) {
    std::lock_guard<std::mutex> guard(stateLock_);
    mDeviceInfo_ = std::move(device);
}

uint64_t BLECommDriver::getCurrentSpeed() { return driver_->GetCurrentSpeed(mDeviceInfo()); }

// The callback thread reads coreGroup_ once, when it starts, so a group set after initialize does
// not move a running thread.
void BLECommDriver::setCoreGroup(std::shared_ptr<platform::CoreGroup> group) {
    coreGroup_ = group;
    driver_->setCoreGroup(std::move(group));
}

// The pointer is copied under stateLock_ and used after the lock is dropped; the copy keeps the
// queue alive if destroy swaps the member out meanwhile. With no queue, before initialize or after
// destroy, the item is dropped.
void BLECommDriver::enqueueCallback(callbackInfo info) {
    std::shared_ptr<RQueue<callbackInfo>> queue;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        queue = callbackQueue_;
    }
    if (queue) queue->EnterQueue(std::move(info));
}

// The deadline is fixed once, so wake-ups without an answer do not lengthen the wait: woken after
// 4 s of 10, the caller sleeps for at most the remaining 6. Callers clear mSignal_ before they ask
// the driver, or an old answer would end the wait at once.
bool BLECommDriver::waitAnswer(double seconds) {
    const platform::TimePoint deadline = platform::Clock::deadlineAfter(platform::Timeout::length(platform::seconds(seconds)));
    while (!mSignal_) {
        // mSignal_ is looked at again after a time-out, since an answer may arrive just as the
        // deadline passes and must still count.
        if (!waitLock_.waitUntil(deadline) && !mSignal_) {
            RLogCtrl::makeLog("BLECommDriver:lock wait timeout...");
            setError(kTimeout, "the operation deal timeout.");
            break;
        }
    }
    return bSuccess_;
}

// destroy runs before waitLock_ is taken, so a repeated initialize first ends the old connection
// and callback thread. The answer comes through BluetoothStateChange, where code 0 means success.
bool BLECommDriver::initialize() {
    destroy();
    std::lock_guard locked(waitLock_);
    mSignal_ = false;
    bSuccess_ = false;
    driver_->Initialize(1);
    if (!waitAnswer(10)) return false;
    auto queue = std::make_shared<RQueue<callbackInfo>>(true);
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        callbackQueue_ = queue;
    }
    std::lock_guard<std::mutex> guard(threadLock_);
    // The thread holds its own reference to the queue, so the queue outlives the clearing of
    // callbackQueue_ in destroy.
    callbackThread_ = std::make_unique<platform::Thread>("ble-callback", [this, queue] { callbackOnBackground(queue); });
    return true;
}

void BLECommDriver::scanDevice(const std::optional<std::vector<platform::BleUUID>>& services, double duration) {
    std::lock_guard locked(waitLock_);
    driver_->ScanForService(services, duration, std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max(), 99, 0);
}

void BLECommDriver::stopScan() {
    std::lock_guard locked(waitLock_);
    driver_->StopScan();
}

bool BLECommDriver::connectDevice(const std::string& uuid, const BLEDeviceInfo::ConnectRequest& request,
                                  double timeout) {
    std::lock_guard locked(waitLock_);
    bConnecting_ = true;
    strConnectingDeviceUUID_ = uuid;
    // Every return below goes through finish, so a connection that completes after the time-out
    // finds bConnecting_ false in UpdateChannelComplete and is closed instead of adopted.
    auto finish = [this](bool result) {
        bConnecting_ = false;
        strConnectingDeviceUUID_.reset();
        return result;
    };
    auto connected = mDeviceInfo();
    // A live link to the same UUID counts as success without new work; one to another UUID is
    // refused. If the flag is set but the peripheral is no longer connected, a new connection is
    // tried.
    if (isConnected_.load() && connected && connected->deviceObj() && connected->deviceObj()->isConnected()) {
        if (connected->UUID() == uuid) return finish(true);
        setError(kAlreadyConnected, "it has been connected.");
        return finish(false);
    }
    // The channels of all services are flattened into one list for the check in
    // UpdateChannelComplete: services with 1 and 2 channels give 3 entries.
    mChannelUUIDs_.clear();
    for (const auto& [service, characteristics] : request)
        mChannelUUIDs_.insert(mChannelUUIDs_.end(), characteristics.begin(), characteristics.end());
    auto record = driver_->FindExistDevice(uuid);
    if (!record) record = driver_->FindHistoryDevice(uuid);
    if (!record) {
        setError(kBadParameters, "the paramers is validate.");
        return finish(false);
    }
    mSignal_ = false;
    bSuccess_ = false;
    if (!driver_->ConnectRemoteDevice(record, request)) {
        {
            std::lock_guard<std::mutex> guard(stateLock_);
            mError_ = driver_->BLEError();
        }
        return finish(false);
    }
    const bool result = waitAnswer(timeout);
    // Clears a mark left by an earlier disconnectDevice whose event never came; otherwise the next
    // loss of this link would pass as intended and go unreported.
    bManualDisconnect_ = false;
    return finish(result);
}

// mLsningChannel_ and isRegisterListen_ tell ListenChannelComplete which channel and which
// notifying state to expect. The channel is cleared at the end, so a late event matches nothing.
bool BLECommDriver::listen(const std::optional<std::string>& channel, bool registerListen, double timeout) {
    std::lock_guard locked(waitLock_);
    mLsningChannel_ = channel;
    isRegisterListen_ = registerListen;
    auto device = mDeviceInfo();
    bool result = false;
    if (!isConnected_.load() || !device || !channel) {
        setError(kBadParameters, "the paramers is validate.");
    } else {
        mSignal_ = false;
        bSuccess_ = false;
        const bool accepted = registerListen ? driver_->ListenDevice(device, channel) : driver_->UnListenDevice(device, channel);
        if (!accepted) {
            std::lock_guard<std::mutex> guard(stateLock_);
            mError_ = driver_->BLEError();
        } else {
            result = waitAnswer(timeout);
        }
    }
    mLsningChannel_.reset();
    return result;
}

bool BLECommDriver::registerListenerForChannel(const std::optional<std::string>& channel, double timeout) {
    return listen(channel, true, timeout);
}

bool BLECommDriver::unregisterListenerForChannel(const std::optional<std::string>& channel) {
    return listen(channel, false, 10);
}

// True means that the driver accepted the data, not that the device received it. No event is
// awaited, so mSignal_ stays untouched.
bool BLECommDriver::sendData(const Bytes& data, const std::optional<std::string>& channel) {
    std::lock_guard locked(waitLock_);
    auto device = mDeviceInfo();
    if (!isConnected_.load() || !device) {
        setError(kBadParameters, "the paramers is validate.");
        return false;
    }
    if (!driver_->DeliverData(data, device, channel)) {
        std::lock_guard<std::mutex> guard(stateLock_);
        mError_ = driver_->BLEError();
        return false;
    }
    bSuccess_ = true;
    return true;
}

// While readingChannel_ is set, RecvData diverts that channel's data into readingData_ instead of
// the callback queue. After a time-out readingData_ is still unset and the caller gets nullopt,
// whereas an empty value that was read comes back as empty Bytes.
std::optional<Bytes> BLECommDriver::readDataByChannel(const std::optional<std::string>& channel) {
    std::lock_guard locked(waitLock_);
    readingChannel_ = channel;
    readingData_.reset();
    std::optional<Bytes> result;
    auto device = mDeviceInfo();
    if (!isConnected_.load() || !device) {
        setError(kBadParameters, "the paramers is validate.");
    } else {
        mSignal_ = false;
        bSuccess_ = false;
        if (!driver_->ExamineDevice(device, channel)) {
            std::lock_guard<std::mutex> guard(stateLock_);
            mError_ = driver_->BLEError();
        } else {
            waitAnswer(10);
            result = readingData_;
        }
    }
    readingChannel_.reset();
    readingData_.reset();
    return result;
}

void BLECommDriver::disconnectDevice() {
    std::lock_guard locked(waitLock_);
    auto device = mDeviceInfo();
    if (!isConnected_.load() || !device) return;
    driver_->FlushDeliverData();
    mSignal_ = false;
    bSuccess_ = false;
    if (driver_->DisconnectDevice(device)) {
        // Setting this after the request is still in time: waitLock_ is held until waitAnswer
        // sleeps, so the handler on the notify task cannot test the flag earlier.
        bManualDisconnect_ = true;
        waitAnswer(10);
    } else {
        std::lock_guard<std::mutex> guard(stateLock_);
        mError_ = driver_->BLEError();
    }
}

// The order matters: close the link, release the driver, then stop the queue and join its thread.
// Queue and thread are swapped out of their members, so a repeated call, as from the destructor,
// finds neither to end again.
void BLECommDriver::destroy() {
    disconnectDevice();
    {
        std::lock_guard locked(waitLock_);
        driver_->StopScan();
        auto device = mDeviceInfo();
        // The link can still be up here, for instance when the wait in disconnectDevice ran out,
        // so closing is requested once more. Clearing isConnected_ makes late data and disconnect
        // events be ignored.
        if (isConnected_.load() && device) driver_->DisconnectDevice(device);
        isConnected_.store(false);
    }
    // Released outside waitLock: the driver waits for its notify task, whose event handlers
    // take waitLock.
    driver_->Release();
    std::shared_ptr<RQueue<callbackInfo>> queue;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        queue.swap(callbackQueue_);
    }
    if (queue) {
        queue->EmptyQueue();
        queue->Interrupt();
    }
    std::unique_ptr<platform::Thread> thread;
    {
        std::lock_guard<std::mutex> guard(threadLock_);
        thread.swap(callbackThread_);
    }
    // Joined without any lock held, so a delegate call that re-enters the facade can finish;
    // from the callback thread itself the thread is left to end on its own.
    if (thread && !thread->isCurrent()) thread->join();
}

void BLECommDriver::callbackOnBackground(std::shared_ptr<RQueue<callbackInfo>> queue) {
    // Held until the function returns, so the thread's membership lasts as long as its loop.
    const auto placed = coreGroup_ ? coreGroup_->join() : platform::CoreGroup::Membership();
    for (;;) {
        auto info = queue->OutQueue();
        if (!info) {
            RLogCtrl::makeLog("BLECommDriver:callbackOnBackground exit.");
            return;
        }
        if (!delegate_) continue;
        switch (info->type) {
            case callbackInfo::kDeviceFound: delegate_->scanSingleDevice(info->device); break;
            case callbackInfo::kScanComplete: delegate_->scanComplete(info->devices); break;
            case callbackInfo::kDataReceived: delegate_->recvData(info->data, info->channel); break;
            case callbackInfo::kError: delegate_->onError(info->error.code, info->error.domain); break;
            default: break;
        }
    }
}

// Fails whichever call is waiting. No callback is queued: the caller learns of it from its result
// and getLastError.
void BLECommDriver::OperateFail(const Error& error) {
    std::lock_guard locked(waitLock_);
    mSignal_ = true;
    bSuccess_ = false;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        mError_ = error;
    }
    waitLock_.broadcast();
}

// The device record is dropped whatever the code. Code 0 ends a wait with success; another code
// fails it and is also reported to the delegate.
void BLECommDriver::BluetoothStateChange(const Error& state) {
    std::lock_guard locked(waitLock_);
    setDeviceInfo(nullptr);
    isConnected_.store(false);
    bSuccess_ = false;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        mError_ = state;
    }
    if (state.code != 0) {
        callbackInfo info;
        info.type = callbackInfo::kError;
        info.error = state;
        enqueueCallback(std::move(info));
    } else {
        bSuccess_ = true;
    }
    mSignal_ = true;
    waitLock_.broadcast();
}

void BLECommDriver::UpdateDeviceSingle(const std::shared_ptr<BLEDeviceInfo>& device) {
    callbackInfo info;
    info.type = callbackInfo::kDeviceFound;
    info.device = BLEDevice{device->UUID(), device->name()};
    enqueueCallback(std::move(info));
}

// An empty map is passed on too, so the delegate still learns that the scan has ended.
void BLECommDriver::UpdateDeviceCollection(const std::map<std::string, std::shared_ptr<BLEDeviceInfo>>& devices) {
    callbackInfo info;
    info.type = callbackInfo::kScanComplete;
    for (const auto& [uuid, device] : devices) info.devices.push_back(BLEDevice{device->UUID(), device->name()});
    enqueueCallback(std::move(info));
}

void BLECommDriver::UpdateChannelComplete(const std::shared_ptr<BLEDeviceInfo>& device) {
    std::lock_guard locked(waitLock_);
    if (!bConnecting_ || !strConnectingDeviceUUID_ || !device || device->UUID() != *strConnectingDeviceUUID_) {
        RLogCtrl::makeLog("BLECommDriver:UpdateChannelComplete with no connect waiting for it, disconnect it.");
        if (device) driver_->DisconnectDevice(device);
        return;
    }
    // One missing channel fails the whole connection. bSuccess_ is still false from connectDevice,
    // and since this device was not stored as the connected one, DisconnectDevice ignores the
    // event that its closing brings.
    for (const auto& channel : mChannelUUIDs_) {
        if (!BLEDeviceInfo::FindChannelFromDeviceInfo(device, channel)) {
            setError(kChannelMissing, "BLECommDriver:there are one or more channels can't be found...");
            callbackInfo info;
            info.type = callbackInfo::kError;
            info.error = getLastError();
            enqueueCallback(std::move(info));
            mSignal_ = true;
            waitLock_.broadcast();
            driver_->DisconnectDevice(device);
            return;
        }
    }
    setDeviceInfo(device);
    isConnected_.store(true);
    bSuccess_ = true;
    mSignal_ = true;
    waitLock_.broadcast();
}

void BLECommDriver::ListenChannelComplete(const std::string& channel, const std::shared_ptr<BLEDeviceInfo>& device) {
    std::lock_guard locked(waitLock_);
    setError(kStatusWrong, "BLECommDriver:the channelUUID or characteristic notifying status is wrong...");
    auto characteristic = BLEDeviceInfo::FindChannelFromDeviceInfo(device, channel);
    // Success needs the awaited channel, the Notify property and a notifying state equal to the
    // request: true when registering, false when unregistering.
    if (mLsningChannel_ == channel && characteristic &&
        characteristic->hasProperty(platform::CharacteristicProperty::Notify) &&
        characteristic->isNotifying() == isRegisterListen_) {
        bSuccess_ = true;
        mSignal_ = true;
        waitLock_.broadcast();
    } else {
        bSuccess_ = false;
    }
}

void BLECommDriver::RecvData(const Bytes& data, const std::string& channel, const std::shared_ptr<BLEDeviceInfo>& device) {
    std::lock_guard locked(waitLock_);
    auto connected = mDeviceInfo();
    // Records are compared by pointer, not by UUID, so data that arrives with another record of
    // the same peripheral is ignored.
    if (!connected || device != connected || !isConnected_.load()) {
        RLogCtrl::makeLog("code logic error!!!RecvData...isConnected? %d", isConnected_.load() ? 1 : 0);
        return;
    }
    if (readingChannel_ && *readingChannel_ == channel) {
        readingData_ = data;
        bSuccess_ = true;
        mSignal_ = true;
        waitLock_.broadcast();
        return;
    }
    callbackInfo info;
    info.type = callbackInfo::kDataReceived;
    info.data = data;
    info.channel = channel;
    enqueueCallback(std::move(info));
}

void BLECommDriver::DisconnectDevice(const std::shared_ptr<BLEDeviceInfo>& device) {
    std::lock_guard locked(waitLock_);
    auto connected = mDeviceInfo();
    if (!connected || device != connected || !isConnected_.load()) {
        RLogCtrl::makeLog("BLECommDriver:DisconnectDevice of a device that is not the connected one.");
        return;
    }
    bSuccess_ = false;
    setDeviceInfo(nullptr);
    isConnected_.store(false);
    setError(kDisconnected, "device has been disconnected...");
    // A disconnect requested through disconnectDevice is not reported to the delegate, while an
    // unexpected one is. The mark is used up here, so it covers a single event.
    if (!bManualDisconnect_) {
        callbackInfo info;
        info.type = callbackInfo::kError;
        info.error = getLastError();
        enqueueCallback(std::move(info));
    } else {
        bManualDisconnect_ = false;
    }
    mSignal_ = true;
    waitLock_.broadcast();
}

}  // namespace pos
