/*
 * Runs the central side of Bluetooth LE links: scanning, connecting, discovery, listening and
 * sending. Radio callbacks update the records in deviceInfos_, keyed by UUID, and post events to
 * notifyQueue_, which NotifyTask hands to the delegate. Outgoing blocks go through sendQueue_ to
 * SendTask, which writes them piece by piece and waits on sendNotifyCondition_ after a write with
 * response. Public operations take the recursive monitor_, while callbacks use the smaller locks.
 * Initialize must come first, as it creates the central and both tasks; Release ends them and
 * leaves the queues ready for another Initialize.
 */
#include "reader/bluetooth/BLEClientDriver.h"

#include <stdexcept>

#include "core/KLEnvUtil.h"
#include "platform/ble/CentralManager.h"
#include "platform/ble/Characteristic.h"
#include "platform/ble/Peripheral.h"
#include "platform/ble/Service.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

using platform::Bytes;
using platform::Error;
using Monitor = std::lock_guard<std::recursive_mutex>;

namespace {

// Every state becomes an Error, the good one included: code 0 means powered on, and a state not
// listed gives 5.
Error stateError(platform::CentralManagerState state) {
    switch (state) {
        case platform::CentralManagerState::PoweredOn: return BLEClientDriver::makeError(0, "Bluetooth power on");
        case platform::CentralManagerState::Resetting:
            return BLEClientDriver::makeError(1, "The Bluetooth Module is reseting.");
        case platform::CentralManagerState::Unsupported:
            return BLEClientDriver::makeError(2, "The platform/hardware doesn't support Bluetooth Low Energy.");
        case platform::CentralManagerState::PoweredOff:
            return BLEClientDriver::makeError(3, "Bluetooth is currently powered off.");
        case platform::CentralManagerState::Unauthorized:
            return BLEClientDriver::makeError(4, "The app is not authorized to use Bluetooth Low Energy.");
        default: return BLEClientDriver::makeError(5, "Bluetooth is currently unknow.");
    }
}

// Gives an empty string when the UUID has no text form, so callers need no check.
std::string uuidText(const platform::BleUUID& uuid) { return BLEDeviceInfo::CBUUIDToString(uuid).value_or(""); }

}  // namespace

// The text goes into the domain as well as the description, and the failure paths of this driver
// pass on error->domain as the reason.
Error BLEClientDriver::makeError(long code, const std::string& text) {
    Error error;
    error.domain = text;
    error.code = code;
    error.description = text;
    return error;
}

void BLEClientDriver::TaskGate::begin() {
    condition.lock();
    running = true;
    condition.unlock();
}

void BLEClientDriver::TaskGate::end() {
    condition.lock();
    running = false;
    condition.broadcast();
    condition.unlock();
}

// The deadline is fixed once, so early wake-ups do not lengthen the wait. The flag is looked at
// again after an expiry, so a task that ended at the last moment still counts as ended.
bool BLEClientDriver::TaskGate::waitEnded(platform::Duration timeout) {
    const platform::TimePoint deadline = platform::Clock::deadlineAfter(timeout);
    condition.lock();
    while (running) {
        if (!condition.waitUntil(deadline) && running) break;
    }
    const bool ended = !running;
    condition.unlock();
    return ended;
}

BLEClientDriver::BLEClientDriver(BLEClientDriverDelegate* delegate, std::shared_ptr<platform::VirtualRadio> radio)
    : radio_(std::move(radio)), delegate_(delegate) {}

BLEClientDriver::~BLEClientDriver() { Release(); }

namespace {

// The run of the task on this thread (none outside the driver's tasks).
thread_local const void* currentRun = nullptr;

}  // namespace

// Asks the run bound to this thread, not a member of the driver. A task that outlived its Release
// therefore still sees its own stopped flag, even after Initialize has installed a new run.
bool BLEClientDriver::taskGoesOn() {
    const auto* run = static_cast<const TaskRun*>(currentRun);
    return run && !run->stopped.load();
}

// The gate is opened before the task is queued; otherwise a Release coming before the task starts
// would take it for ended. A run stopped in that gap skips the task but still closes the gate, so
// nobody waits in vain.
void BLEClientDriver::startTask(const std::shared_ptr<TaskRun>& run, void (BLEClientDriver::*task)(),
                                TaskGate TaskRun::*gate) {
    (run.get()->*gate).begin();
    // Needs the driver to be owned by a shared_ptr: without one the weak pointer is empty and the
    // task would end without doing anything.
    std::weak_ptr<BLEClientDriver> weak = weak_from_this();
    taskQueue_->async([weak, run, task, gate, group = coreGroup_] {
        const auto placed = group ? group->join() : platform::CoreGroup::Membership();
        // The driver is held while the task runs, so a task that outlives a release never
        // reaches freed memory; a driver already gone has nothing left to run.
        const auto self = weak.lock();
        if (self && !run->stopped.load()) {
            currentRun = run.get();
            ((*self).*task)();
            currentRun = nullptr;
        }
        // The gate ends before the driver is let go: a driver whose last holder was this task
        // is destroyed here, and its release must not wait for this very task.
        (run.get()->*gate).end();
    });
}

// Block numbers start again from 0, and the exit flag left set by Release is cleared; with it set,
// sending would stop after the first piece written with response.
void BLEClientDriver::initVariable() {
    sendCurrentBlockNum_ = 0;
    sendTaskExitFlag_.store(false);
    sendNotifyCondition_.lock();
    writeRespond_ = 0;
    sendNotifyCondition_.unlock();
}

// Mode 0 delivers the central's callbacks on the main queue and mode 1 on a serial queue of the
// driver. Mode 2 throws before anything is touched, so a running driver goes on undisturbed.
void BLEClientDriver::Initialize(int queueMode) {
    if (queueMode == 2)
        throw std::invalid_argument("DISPATCH_QUEUE_CONCURRENT: Unsupport Concurrent for BLEClinetDriver Initialize.");
    // Called before the monitor is taken: Release waits for the callback queue outside the
    // monitor, and since the monitor is recursive, holding it here would keep it locked through
    // that wait.
    Release();
    Monitor monitor(monitor_);
    initVariable();
    if (queueMode == 0) dispatchQueue_ = platform::DispatchQueue::main();
    if (queueMode == 1)
        dispatchQueue_ = platform::DispatchQueue::serial("QUEUE_BLEClientDriver_SERIAL_2013", coreGroup_);
    taskQueue_ = platform::DispatchQueue::concurrent("TASK_BLEClientDriver_CONCURRENT_2013");
    auto central = platform::CentralManager::create(weak_from_this(), dispatchQueue_, radio_);
    {
        std::lock_guard<std::mutex> guard(centralLock_);
        centralManager_ = central;
    }
    // A new run for every start, so stopping an earlier one cannot stop these tasks.
    auto run = std::make_shared<TaskRun>();
    taskRun_ = run;
    startTask(run, &BLEClientDriver::SendTask, &TaskRun::send);
    startTask(run, &BLEClientDriver::NotifyTask, &TaskRun::notify);
}

// Has a lock of its own because callbacks fetch the central without holding the monitor. The
// returned pointer keeps the central alive even if Release drops it meanwhile.
std::shared_ptr<platform::CentralManager> BLEClientDriver::centralManager() {
    std::lock_guard<std::mutex> guard(centralLock_);
    return centralManager_;
}

Error BLEClientDriver::BLEError() {
    std::lock_guard<std::mutex> guard(errorLock_);
    return bleError_;
}

void BLEClientDriver::setError(long code, const std::string& text) {
    std::lock_guard<std::mutex> guard(errorLock_);
    bleError_ = BLEClientDriver::makeError(code, text);
}

// The state replaces the last error too, so after power-on BLEError() answers code 0.
void BLEClientDriver::centralManagerDidUpdateState(const std::shared_ptr<platform::CentralManager>& central) {
    Error error = stateError(central->state());
    {
        std::lock_guard<std::mutex> guard(errorLock_);
        bleError_ = error;
    }
    notifyStateChange(error);
}

// Scans with no practical time limit and the full signal range, reporting each new device as it is
// found, until kMaxDevices records are in the table or StopScan is called.
bool BLEClientDriver::ScanForService(const std::optional<std::vector<platform::BleUUID>>& services) {
    return ScanForService(services, 9.223372036854775807e18, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max(), kMaxDevices, 0);
}

// True means that the scan has begun; devices arrive later as events. The scan ends by its timer,
// by the device count or by StopScan, and the first two also post the whole collection.
bool BLEClientDriver::ScanForService(const std::optional<std::vector<platform::BleUUID>>& services, double duration,
                                     int64_t lowRssi, int64_t highRssi, uint64_t expectCount, int option) {
    Monitor monitor(monitor_);
    // Ends an earlier scan first, so that its timer cannot cut the new one short.
    StopScan();
    auto central = centralManager();
    if (!central) {
        RLogCtrl::makeLog("BLEClientDriver:search fail...");
        setError(kScanUninitialised, "havn't initialize...");
        return false;
    }
    lowRssi_.store(lowRssi);
    highRssi_.store(highRssi);
    duration_.store(duration);
    scanOption_.store(option);
    // The count is compared with the size of the table, which includes records kept from before.
    // With 3 expected and 1 kept, two new devices end the scan.
    expectDeviceCount_.store(expectCount > kMaxDevices ? kMaxDevices : expectCount);
    // Forgets unconnected devices, since a device whose record is still in the table is not
    // reported again when it advertises.
    AutoCleanValidDevices();
    platform::ScanOptions options;
    options.allowDuplicates = true;
    central->scanForPeripherals(services.value_or(std::vector<platform::BleUUID>{}), options);
    std::weak_ptr<BLEClientDriver> weak = weak_from_this();
    // The scan listens for the readers' advertisements: a wait for other parties, so it keeps
    // its length when the clock is shortened (a loaded machine delivers them late in real time).
    auto timer = platform::Timer::scheduled(
        platform::Timeout::length(platform::seconds(duration)), false,
        [weak](platform::Timer&) {
            // The timer holds the driver weakly, so a long scan does not keep a released driver
            // alive.
            if (auto self = weak.lock()) self->timerForScan();
        },
        platform::RunLoop::main());
    std::lock_guard<std::mutex> guard(scanTimerLock_);
    scanTimer_ = timer;
    return true;
}

// Drops records in state 0 whose peripheral exists and is not connected. Records with a link up or
// under way stay, since callbacks still look them up. The iterator moves on by what erase returns,
// because the erased one is no longer valid.
size_t BLEClientDriver::AutoCleanValidDevices() {
    size_t removed = 0;
    deviceInfos_.lock();
    auto& table = deviceInfos_.lockedDictionary();
    for (auto it = table.begin(); it != table.end();) {
        const auto& record = it->second;
        if (record->deviceState() == 0 && record->deviceObj() && !record->deviceObj()->isConnected()) {
            it = table.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    deviceInfos_.unlock();
    return removed;
}

// The timer is swapped out under its own lock, because endScanWithCollection comes here from
// callbacks without the monitor. Of two callers at once only one gets the timer, and the other
// finds null.
void BLEClientDriver::stopScanLocked() {
    std::shared_ptr<platform::Timer> timer;
    {
        std::lock_guard<std::mutex> guard(scanTimerLock_);
        timer.swap(scanTimer_);
    }
    if (timer) timer->invalidate();
    if (auto central = centralManager()) central->stopScan();
}

void BLEClientDriver::StopScan() {
    Monitor monitor(monitor_);
    stopScanLocked();
}

// The event carries a copy of the table, so later discoveries do not change the delegate's map;
// the records in it are still the shared ones.
void BLEClientDriver::endScanWithCollection() {
    stopScanLocked();
    notifyUpdateDeviceCollection(deviceInfos_.copy());
}

void BLEClientDriver::timerForScan() { endScanWithCollection(); }

void BLEClientDriver::centralManagerDidDiscoverPeripheral(const std::shared_ptr<platform::CentralManager>&,
                                                          const std::shared_ptr<platform::Peripheral>& peripheral,
                                                          const platform::AdvertisementData& advertisement, int rssi) {
    // Both limits are inclusive: with -80 to -30, a device at -80 passes and one at -81 is
    // ignored.
    if (rssi < lowRssi_.load() || rssi > highRssi_.load()) {
        RLogCtrl::makeLog("RSSI is out of range : %d", rssi);
        return;
    }
    // The advertised name wins over the one the peripheral object holds; with neither, the name is
    // empty.
    const std::string name = advertisement.localName.value_or(peripheral->name().value_or(""));
    // Without an identifier the device has no key for the table, so it is only connected and
    // remembered in a side list. The connect callback hangs up at once, and the disconnection
    // takes it off the list, after which a new advertisement is judged afresh.
    if (!peripheral->identifier().isValid()) {
        if (!devicesWithoutUUID_.containsObject(peripheral)) {
            devicesWithoutUUID_.addObject(peripheral);
            if (auto central = centralManager()) central->connect(peripheral);
        }
        return;
    }
    if (devicesWithoutUUID_.containsObject(peripheral)) return;
    auto record = std::make_shared<BLEDeviceInfo>(peripheral);
    record->modifyName(name);
    // The look-up, the insertion and the count share one lock, so two reports of the same device
    // cannot both pass as new. A known device keeps its old record and with it its connection
    // state.
    deviceInfos_.lock();
    auto& table = deviceInfos_.lockedDictionary();
    const bool known = table.count(record->UUID()) > 0;
    if (!known) table[record->UUID()] = record;
    const size_t count = table.size();
    deviceInfos_.unlock();
    if (known) return;
    if (scanOption_.load() == 0) notifyUpdateDeviceSingle(record);
    // Only a new device gets this far, so repeated advertisements neither post events nor end the
    // scan.
    if (count >= kMaxDevices || count >= expectDeviceCount_.load()) endScanWithCollection();
}

// Null for a null peripheral and for one the table does not hold, as after Release has emptied it.
std::shared_ptr<BLEDeviceInfo> BLEClientDriver::recordFor(const std::shared_ptr<platform::Peripheral>& peripheral) {
    if (!peripheral) return nullptr;
    return deviceInfos_.objectForKey(peripheral->identifierString()).value_or(nullptr);
}

void BLEClientDriver::centralManagerDidConnectPeripheral(const std::shared_ptr<platform::CentralManager>& central,
                                                         const std::shared_ptr<platform::Peripheral>& peripheral) {
    if (devicesWithoutUUID_.containsObject(peripheral)) {
        central->cancelPeripheralConnection(peripheral);
        return;
    }
    UpdateConnectedDevice(peripheral);
}

// Starts discovery on a link that is up, whether the connect callback or ConnectRemoteDevice found
// it so. The record goes to state 1, connected but not yet usable; 2 follows when all
// characteristics are found, and 0 marks a lost or failed link.
void BLEClientDriver::UpdateConnectedDevice(const std::shared_ptr<platform::Peripheral>& peripheral) {
    if (!peripheral->identifier().isValid()) {
        RLogCtrl::makeLog("UpdateConnectedDevice : peripheral without UUID");
        return;
    }
    // Set before discovery starts, since its answers come through this delegate; CleanUp takes it
    // away again.
    peripheral->setDelegate(weak_from_this());
    auto record = recordFor(peripheral);
    if (!record) {
        RLogCtrl::makeLog("UpdateConnectedDevice : no record for %s", peripheral->identifierString().c_str());
        return;
    }
    record->modifyDeviceState(1);
    ResetDeviceInfo(record);
    peripheral->discoverServices(record->targetServiceCBUUIDs());
}

// Puts the link settings back to their defaults: BST 1, which makes selectWriteMode prefer writes
// with response, and a speed of 102 on systems below 6.0 or 307 from 6.0 on.
void BLEClientDriver::ResetDeviceInfo(const std::shared_ptr<BLEDeviceInfo>& device) {
    if (!device) return;
    if (KLEnvUtil::systemVersion() < 6.0f)
        device->modifyBSTAndSpeed(1, 102);
    else
        device->modifyBSTAndSpeed(1, 307);
}

// True says only that the attempt is under way. The outcome comes as an event, either
// channel-complete or operate-fail, so callers must not send straight after this returns.
bool BLEClientDriver::ConnectRemoteDevice(const std::shared_ptr<BLEDeviceInfo>& device,
                                          const std::optional<BLEDeviceInfo::ConnectRequest>& request) {
    Monitor monitor(monitor_);
    if (!device || !request) {
        setError(kBadParameters, "the paramers is validate.");
        return false;
    }
    auto central = centralManager();
    if (!central) {
        RLogCtrl::makeLog("code error, centralManager is nil.");
        setError(kConnectFailed, "havn't initialize...");
        return false;
    }
    // The record in the table wins over the caller's object, because callbacks find records by
    // UUID and would otherwise update a different one. A device unknown to the table, such as one
    // from FindHistoryDevice, is added with the caller's object.
    auto record = deviceInfos_.objectForKey(device->UUID()).value_or(nullptr);
    if (!record) {
        if (!device->deviceObj() || device->UUID().empty()) {
            setError(kBadParameters, "the paramers is validate.");
            return false;
        }
        record = device;
    }
    // State 1 means discovery is already running, so a second call changes nothing and answers
    // true. A record in state 2 is taken through discovery again with the new request, without a
    // new connection if the link is still up.
    if (record->deviceState() != 1) {
        deviceInfos_.setObject(record, record->UUID());
        record->beginDiscover(*request);
        if (record->deviceObj()->isConnected())
            UpdateConnectedDevice(record->deviceObj());
        else
            central->connect(record->deviceObj());
    }
    return true;
}

// A device from the side list fails silently, as no caller asked for that connection. For others
// the record goes back to state 0 before the failure is posted, so the delegate can try again at
// once.
void BLEClientDriver::centralManagerDidFailToConnectPeripheral(const std::shared_ptr<platform::CentralManager>&,
                                                               const std::shared_ptr<platform::Peripheral>& peripheral,
                                                               const std::optional<Error>& error) {
    if (devicesWithoutUUID_.containsObject(peripheral)) {
        devicesWithoutUUID_.removeObject(peripheral);
        return;
    }
    if (auto record = recordFor(peripheral)) record->modifyDeviceState(0);
    failConnect(peripheral, error ? error->domain : "");
}

void BLEClientDriver::peripheralDidDiscoverServices(const std::shared_ptr<platform::Peripheral>& peripheral,
                                                    const std::optional<Error>& error) {
    if (error) {
        failConnect(peripheral, error->domain);
        return;
    }
    auto record = recordFor(peripheral);
    if (!record) {
        // There is no record to work with, so the null peripheral makes this report the failure
        // without touching the link.
        failConnect(nullptr, "the device uuid can't be binded and its value is nil.");
        return;
    }
    const auto services = peripheral->services();
    for (const auto& service : services) record->discoverService(uuidText(service->uuid()));
    // The record is told of every service found, and fewer valid ones than requested ends the
    // attempt. With 2 requested and 1 found, the link is given up here.
    if (record->getValidServicesCount() < record->targetServiceCBUUIDs().size()) {
        RLogCtrl::makeLog("BLEClinetDriver:didDiscoverServices Fail,can't find all services");
        failConnect(peripheral, "not all services have been found.");
        return;
    }
    const auto channels = record->targetChannelCBUUIDs();
    // Characteristics are asked for on every service, not just the requested ones; the callback
    // below counts its answers against that same full number.
    for (const auto& service : services) peripheral->discoverCharacteristics(channels, service);
}

// Called once per service, in whatever order the answers come. Each call adds its service and
// characteristics to the record, and only the last one decides the result.
void BLEClientDriver::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<platform::Peripheral>& peripheral, const std::shared_ptr<platform::Service>& service,
    const std::optional<Error>& error) {
    if (error) {
        failConnect(peripheral, error->domain);
        return;
    }
    auto record = recordFor(peripheral);
    if (!record) {
        failConnect(nullptr, "the device uuid can't be binded and its value is nil.");
        return;
    }
    const std::string serviceText = uuidText(service->uuid());
    const size_t count = record->discoverOneService(serviceText);
    for (const auto& characteristic : service->characteristics()) {
        const std::string text = uuidText(characteristic->uuid());
        record->discoverOneCharacteristics(text);
        record->discoverCharacteristic(text, serviceText);
    }
    RLogCtrl::makeLog("didDiscoverCharacteristicsForService %s : %zu of %zu services",
                      platform::Logger::excerpt(serviceText).c_str(), count, peripheral->services().size());
    // With three services the first two answers return here, at 1 and 2 of 3, and the third goes
    // on to the check.
    if (count < peripheral->services().size()) return;
    if (record->discoverSuccess()) {
        // The state is set before the event is posted, so the delegate finds the record in state
        // 2.
        record->modifyDeviceState(2);
        notifyUpdateChannelComplete(record);
    } else {
        failConnect(peripheral, "not all characteristics have been found.");
    }
}

bool BLEClientDriver::ListenDevice(const std::shared_ptr<BLEDeviceInfo>& device,
                                   const std::optional<std::string>& channel) {
    return ListenDevice(device, channel, true);
}

bool BLEClientDriver::UnListenDevice(const std::shared_ptr<BLEDeviceInfo>& device,
                                     const std::optional<std::string>& channel) {
    return ListenDevice(device, channel, false);
}

// Serves both directions. It refuses a channel that already is in the wanted state or cannot
// notify, so listening twice answers false with kListenRefused. True means that the request went
// out; the listen-complete event follows for switching off as well as on.
bool BLEClientDriver::ListenDevice(const std::shared_ptr<BLEDeviceInfo>& device,
                                   const std::optional<std::string>& channel, bool listen) {
    Monitor monitor(monitor_);
    if (!device || !channel) {
        setError(kBadParameters, "the paramers is validate.");
        return false;
    }
    auto characteristic = BLEDeviceInfo::FindChannelFromDeviceInfo(device, channel);
    if (characteristic && characteristic->isNotifying() != listen &&
        characteristic->hasProperty(platform::CharacteristicProperty::Notify)) {
        device->deviceObj()->setNotifyValue(listen, characteristic);
        return true;
    }
    RLogCtrl::makeLog("ListenDevice refused [found %d][notifying %d][notify property %d]", characteristic ? 1 : 0,
                      characteristic && characteristic->isNotifying() ? 1 : 0,
                      characteristic && characteristic->hasProperty(platform::CharacteristicProperty::Notify) ? 1 : 0);
    setError(kListenRefused, "can't listen the channel for device...");
    return false;
}

void BLEClientDriver::peripheralDidUpdateNotificationStateForCharacteristic(
    const std::shared_ptr<platform::Peripheral>& peripheral,
    const std::shared_ptr<platform::Characteristic>& characteristic, const std::optional<Error>& error) {
    if (error) {
        RLogCtrl::makeLog("didUpdateNotificationStateForCharacteristic error %s", error->toString().c_str());
        // Passes no peripheral, so a failed listen request is reported but the connection stays
        // up.
        failConnect(nullptr, error->domain);
        return;
    }
    auto record = recordFor(peripheral);
    if (!record) {
        failConnect(nullptr, "the device uuid can't be binded and its value is nil.");
        return;
    }
    notifyListenChannelComplete(uuidText(characteristic->uuid()), record);
}

// The value is not returned here: it arrives through the same callback as notifications and
// reaches the delegate as received data.
bool BLEClientDriver::ExamineDevice(const std::shared_ptr<BLEDeviceInfo>& device,
                                    const std::optional<std::string>& channel) {
    Monitor monitor(monitor_);
    if (!device || !channel) {
        setError(kBadParameters, "the paramers is validate.");
        return false;
    }
    auto characteristic = BLEDeviceInfo::FindChannelFromDeviceInfo(device, channel);
    if (characteristic && characteristic->hasProperty(platform::CharacteristicProperty::Read)) {
        device->deviceObj()->readValue(characteristic);
        return true;
    }
    setError(kReadRefused, "can't examine the data of device...");
    return false;
}

// Serves both reads and notifications. A failed update is dropped without an event, and a
// characteristic without a value is delivered as empty data.
void BLEClientDriver::peripheralDidUpdateValueForCharacteristic(
    const std::shared_ptr<platform::Peripheral>& peripheral,
    const std::shared_ptr<platform::Characteristic>& characteristic, const std::optional<Error>& error) {
    if (error) return;
    auto record = recordFor(peripheral);
    if (!record) {
        RLogCtrl::makeLog("didUpdateValueForCharacteristic : peripheral without record");
        return;
    }
    notifyRecvData(characteristic->value().value_or(Bytes{}), uuidText(characteristic->uuid()), record);
}

// True means that the block was queued, not that it was sent. A refused write is reported later as
// an operate-fail event, while a block lost with its link is only logged and the disconnection is
// what the delegate hears.
bool BLEClientDriver::DeliverData(const std::optional<Bytes>& data, const std::shared_ptr<BLEDeviceInfo>& device,
                                  const std::optional<std::string>& channel) {
    Monitor monitor(monitor_);
    if (!data || !device || !channel) {
        setError(kBadParameters, "the paramers is validate.");
        return false;
    }
    if (!device->deviceObj() || !device->deviceObj()->isConnected() || !SendBlock(*data, device, *channel)) {
        setError(kSendRefused, "can't deliver the data to device...");
        return false;
    }
    return true;
}

bool BLEClientDriver::SendBlock(const Bytes& data, const std::shared_ptr<BLEDeviceInfo>& device,
                                const std::string& channel) {
    Monitor monitor(monitor_);
    auto characteristic = BLEDeviceInfo::FindChannelFromDeviceInfo(device, channel);
    if (!characteristic) return false;
    // The block carries its own peripheral, characteristic and write mode, so the send task needs
    // neither the monitor nor the device table. The mode is fixed here, and a later change of BST
    // affects only blocks queued after it.
    auto block = std::make_shared<RDataForSend>();
    block->mData = data;
    block->mType = selectWriteMode(characteristic, device);
    block->mPeripheral = device->deviceObj();
    block->mCharacteristic = characteristic;
    block->mDeviceInfo = device;
    block->mBlockNum = sendCurrentBlockNum_++;
    block->mFrameNum = 0;
    sendQueue_.EnterQueue(block);
    return true;
}

// Answers 0 for a write with response and 1 for one without. BST only decides when the
// characteristic offers both: BST 1 then gives 0, and BST 0 gives 1. With a single property that
// one is used, and with neither the answer is 0 after a log entry.
int64_t BLEClientDriver::selectWriteMode(const std::shared_ptr<platform::Characteristic>& characteristic,
                                         const std::shared_ptr<BLEDeviceInfo>& device) {
    using Property = platform::CharacteristicProperty;
    const bool withResponse = characteristic->hasProperty(Property::Write);
    const bool withoutResponse = characteristic->hasProperty(Property::WriteWithoutResponse);
    if (device->BST() != 0) {
        if (withResponse) return 0;
        if (withoutResponse) return 1;
    } else {
        if (withoutResponse) return 1;
        if (withResponse) return 0;
    }
    RLogCtrl::makeLog("BLEClientDriver:selectWriteMode error.");
    return 0;
}

// Called by the send loop when the queue gives it nothing. At that point no block is in hand,
// which is what FlushDeliverData waits to hear; without a flush in progress there is nobody to
// tell.
void BLEClientDriver::signalFlushDone() {
    RLogCtrl::makeLog("BLEClientDriver:send queue interrupted...");
    if (!isFlushNow_.load()) return;
    flushNotifyConditon_.lock();
    isFlushNow_.store(false);
    RLogCtrl::makeLog("BLEClientDriver:SIGNAL FLUSH.");
    flushNotifyConditon_.signal();
    flushNotifyConditon_.unlock();
}

// Answers false when the link was lost or no response came. An exit request also ends the wait but
// answers true, so the caller has to look at the exit flag itself.
bool BLEClientDriver::awaitWriteResponse(const std::shared_ptr<platform::Peripheral>& peripheral, uint64_t since,
                                         bool timeStamps) {
    // Called with sendNotifyCondition_ held, after the write with response.
    const platform::TimePoint start = platform::Clock::now();
    bool lost = false;
    while (writeRespond_ == 0 && !sendTaskExitFlag_.load()) {
        // The peripheral may already be connected again when this task gets to run.
        if (!peripheral->isConnected() || disconnections_ != since) {
            RLogCtrl::makeLog("BLEClientDriver:SendTask:Signal but the peripheral is disconnected...");
            lost = true;
            break;
        }
        // A wait that expires may still have crossed with a response or an exit request, so both
        // are checked before the block is given up. The 10 seconds start anew after every wake-up.
        if (!sendNotifyCondition_.waitFor(platform::Timeout::length(platform::seconds(10)))) {
            if (writeRespond_ != 0 || sendTaskExitFlag_.load()) break;
            RLogCtrl::makeLog("BLEClientDriver:SendTask : WriteRespond timeout");
            lost = true;
            break;
        }
        if (auto probe = sendProbe(&BLEClientDriver::sendWakeProbe_)) {
            sendNotifyCondition_.unlock();  // a held task must not hold up the callbacks
            probe();
            sendNotifyCondition_.lock();
        }
        RLogCtrl::makeLog("BLEClientDriver:SendTask : WriteRespond signal [writeRespond = %d][sendTaskExitFlag = %d]",
                          writeRespond_, sendTaskExitFlag_.load() ? 1 : 0);
    }
    if (timeStamps) {
        const double elapsed = platform::toSeconds(platform::Clock::now() - start);
        if (elapsed > 0.3) RLogCtrl::makeLog("***TIME SO LONG!!!*** %lf", elapsed);
    }
    return !lost;
}

uint64_t BLEClientDriver::disconnectionCount() {
    sendNotifyCondition_.lock();
    const uint64_t count = disconnections_;
    sendNotifyCondition_.unlock();
    return count;
}

// A connected peripheral alone proves nothing: if the count was 2 at the start, and the link
// dropped and came back, the peripheral is connected but the count is 3 and the link counts as
// lost.
bool BLEClientDriver::linkLostSince(const std::shared_ptr<platform::Peripheral>& peripheral, uint64_t since) {
    return !peripheral->isConnected() || disconnectionCount() != since;
}

// Returns the lock held if the link is still the one the block began on, and released if not. The
// disconnect callback needs the same lock to count a loss, so none can be counted between this
// check and the caller's write.
std::unique_lock<platform::Condition> BLEClientDriver::lockBlockLink(
    const std::shared_ptr<platform::Peripheral>& peripheral, uint64_t since) {
    if (auto probe = sendProbe(&BLEClientDriver::sendWriteProbe_)) probe();
    std::unique_lock<platform::Condition> lock(sendNotifyCondition_);
    if (disconnections_ != since || !peripheral->isConnected()) lock.unlock();
    return lock;
}

void BLEClientDriver::setSendPauseProbe(std::function<void()> probe) {
    std::lock_guard<std::mutex> guard(sendProbeLock_);
    sendPauseProbe_ = std::move(probe);
}

void BLEClientDriver::setSendWakeProbe(std::function<void()> probe) {
    std::lock_guard<std::mutex> guard(sendProbeLock_);
    sendWakeProbe_ = std::move(probe);
}

void BLEClientDriver::setSendWriteProbe(std::function<void()> probe) {
    std::lock_guard<std::mutex> guard(sendProbeLock_);
    sendWriteProbe_ = std::move(probe);
}

// Returns a copy, so that the probe runs without the lock and may block or replace itself.
std::function<void()> BLEClientDriver::sendProbe(std::function<void()> BLEClientDriver::*slot) {
    std::lock_guard<std::mutex> guard(sendProbeLock_);
    return this->*slot;
}

// Answers true when the link was lost. The deadline is fixed before the loop, so wake-ups for
// other reasons cannot lengthen the pause. An exit request ends it early without counting as a
// loss.
bool BLEClientDriver::pauseUnlessLost(const std::shared_ptr<platform::Peripheral>& peripheral, uint64_t since,
                                      platform::Duration pause) {
    if (auto probe = sendProbe(&BLEClientDriver::sendPauseProbe_)) probe();
    const platform::TimePoint deadline = platform::Clock::deadlineAfter(pause);
    sendNotifyCondition_.lock();
    // Woken by the hang-up's signal; a write response's signal only shortens the pause.
    while (disconnections_ == since && !sendTaskExitFlag_.load() && sendNotifyCondition_.waitUntil(deadline)) {
    }
    const bool hungUp = disconnections_ != since;
    sendNotifyCondition_.unlock();
    return hungUp || !peripheral->isConnected();
}

void BLEClientDriver::SendTask() { runSendLoop(nullptr); }

// A null flow means no pacing between pieces. An interrupt makes the queue return nothing; the
// loop then confirms a waiting flush and checks whether its run goes on, which is how both flush
// and Release reach an idle task.
void BLEClientDriver::runSendLoop(BLEFlowControl* flow) {
    while (taskGoesOn()) {
        auto item = sendQueue_.OutQueue();
        if (!item) {
            signalFlushDone();
            continue;
        }
        if (flow) flow->resetSpeedControl();
        sendBlockInPieces(**item, flow);
    }
}

void BLEClientDriver::sendBlockInPieces(const RDataForSend& block, BLEFlowControl* flow) {
    const Bytes& data = block.mData;
    // Taken once for the whole block, so the remaining pieces never go out on a connection made
    // after the block began; the reader would get a message without its beginning.
    const uint64_t since = disconnectionCount();
    // Data of two full pieces and 5 bytes goes out as three writes, the last of 5 bytes. Empty
    // data writes nothing.
    for (size_t offset = 0, frame = 0; offset < data.size(); offset += kPieceSize, ++frame) {
        // Checked before each piece, since emptying the queue does not reach a block already taken
        // from it.
        if (isFlushNow_.load()) return;
        const size_t length = std::min(data.size() - offset, kPieceSize);
        const platform::Duration pace = flow ? flow->pauseFor(length) : platform::Duration::zero();
        if (pace > platform::Duration::zero() && pauseUnlessLost(block.mPeripheral, since, pace)) {
            RLogCtrl::makeLog("BLEClientDriver:SendTask:loss the [blockNum = %llu][frameNum = %zu]",
                              static_cast<unsigned long long>(block.mBlockNum), frame);
            return;
        }
        auto link = lockBlockLink(block.mPeripheral, since);
        if (!link.owns_lock()) {
            RLogCtrl::makeLog("BLEClientDriver:SendTask:loss the [blockNum = %llu][frameNum = %zu]",
                              static_cast<unsigned long long>(block.mBlockNum), frame);
            return;
        }
        Bytes piece(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + length));
        if (block.mType == 1) {
            // There is no response to wait for, so the next piece follows directly; leaving this
            // pass of the loop releases the link lock.
            block.mPeripheral->writeValue(piece, block.mCharacteristic, platform::WriteType::WithoutResponse);
            continue;
        }
        // Cleared under the lock and before the write. The response callback needs that lock and
        // cannot record its result until awaitWriteResponse sleeps, so an answer that comes
        // quickly is not wiped out.
        writeRespond_ = 0;
        block.mPeripheral->writeValue(piece, block.mCharacteristic, platform::WriteType::WithResponse);
        const bool delivered = awaitWriteResponse(block.mPeripheral, since, false);
        // Copied while the lock is held, because a flush may set the shared value to 2 as soon as
        // it is released.
        const int32_t respond = writeRespond_;
        link.unlock();
        if (sendTaskExitFlag_.load() || !delivered) {
            RLogCtrl::makeLog("BLEClientDriver:SIGNAL BUT NO WRITE===[sendTaskExitFlag = %d][bLossBlock = %d]",
                              sendTaskExitFlag_.load() ? 1 : 0, delivered ? 0 : 1);
            return;
        }
        // 2 stands for a failed write or a flush; in both cases the rest of the block is dropped,
        // as the reader could not use it with a gap.
        if (respond == 2) return;
    }
}

void BLEClientDriver::peripheralDidWriteValueForCharacteristic(const std::shared_ptr<platform::Peripheral>&,
                                                               const std::shared_ptr<platform::Characteristic>&,
                                                               const std::optional<Error>& error) {
    writeWithRespondForResult(error);
}

// Records 1 for success and 2 for failure, and wakes the send task. The lock is released before
// the error is stored and posted, so the send task is not held up by that.
void BLEClientDriver::writeWithRespondForResult(const std::optional<Error>& error) {
    sendNotifyCondition_.lock();
    writeRespond_ = error ? 2 : 1;
    RLogCtrl::makeLog(error ? "BLEClientDriver:Write Respond Fail." : "BLEClientDriver:Write Respond OK.");
    sendNotifyCondition_.signal();
    sendNotifyCondition_.unlock();
    if (error) {
        setError(kSendRefused, error->domain);
        notifyOperateFail(BLEError());
    }
}

// Drops everything not yet sent and waits until the send task confirms that it holds no block.
// Pieces already written are not taken back.
void BLEClientDriver::FlushDeliverData() {
    Monitor monitor(monitor_);
    // After Release no send task is there to confirm, and the wait below would only run into its
    // time-out.
    if (sendTaskExitFlag_.load()) {
        RLogCtrl::makeLog("FlushDeliverData but sendTask has exit.");
        return;
    }
    // Held from before the flag is set until the wait begins, so the confirmation from
    // signalFlushDone cannot come in between and be missed.
    flushNotifyConditon_.lock();
    sendQueue_.EmptyQueue();
    isFlushNow_.store(true);
    sendQueue_.Interrupt();
    sendNotifyCondition_.lock();
    // Ends a wait for a write response as if the write had failed, so a block in progress is
    // dropped at once and not after the response or its time-out.
    writeRespond_ = 2;
    sendNotifyCondition_.signal();
    sendNotifyCondition_.unlock();
    const platform::TimePoint deadline =
        platform::Clock::deadlineAfter(platform::Timeout::length(platform::seconds(5)));
    while (isFlushNow_.load()) {
        if (!flushNotifyConditon_.waitUntil(deadline) && isFlushNow_.load()) {
            RLogCtrl::makeLog(" ***FlushDeliverData wait time out.***");
            break;
        }
    }
    flushNotifyConditon_.unlock();
}

// Delegate calls are made from this task, one at a time and in the order the events are taken from
// the queue, so a slow delegate delays later events but not the radio callbacks.
void BLEClientDriver::NotifyTask() {
    while (taskGoesOn()) {
        auto event = notifyQueue_.OutQueue();
        if (!event) {
            RLogCtrl::makeLog("BLEClientDriver:NotifyTask notifyQueue OutQueue is nil.");
            continue;
        }
        // An event taken just as the run was stopped belongs to nobody.
        if (taskGoesOn()) deliverToDelegate(*event);
    }
}

// The lock is held during the call, so detachDelegate waits for a call in progress on another
// thread. It is recursive, so the delegate may detach itself from within a call.
void BLEClientDriver::deliverToDelegate(const Event& event) {
    std::lock_guard<std::recursive_mutex> guard(delegateLock_);
    if (!delegate_) return;
    switch (event.kind) {
        case kOperateFail: delegate_->OperateFail(event.error); break;
        case kStateChange: delegate_->BluetoothStateChange(event.error); break;
        case kDeviceSingle: delegate_->UpdateDeviceSingle(event.device); break;
        case kDeviceCollection: delegate_->UpdateDeviceCollection(event.devices); break;
        case kChannelComplete: delegate_->UpdateChannelComplete(event.device); break;
        case kListenComplete: delegate_->ListenChannelComplete(event.channel, event.device); break;
        case kRecvData: delegate_->RecvData(event.data, event.channel, event.device); break;
        case kDisconnect: delegate_->DisconnectDevice(event.device); break;
        default: RLogCtrl::makeLog("BLEClientDriver:NotifyTask unknown event %d", event.kind); break;
    }
}

// Once this returns, events still in the queue are taken out but reach nobody, so the delegate may
// be destroyed.
void BLEClientDriver::detachDelegate() {
    std::lock_guard<std::recursive_mutex> guard(delegateLock_);
    delegate_ = nullptr;
}

// True means that the hang-up was requested; the record's state changes and the disconnect event
// is posted only when the central confirms it.
bool BLEClientDriver::DisconnectDevice(const std::shared_ptr<BLEDeviceInfo>& device) {
    Monitor monitor(monitor_);
    if (!device) {
        setError(kBadParameters, "the paramers is validate.");
        return false;
    }
    if (centralManager() && device->deviceObj()) {
        CleanUp(device->deviceObj());
        return true;
    }
    setError(kNoDeviceConnected, "no device is connected.");
    return false;
}

// Notifications are switched off while the link is still up, then the link is cancelled. Removing
// the peripheral's delegate last cuts off its late answers; the disconnection itself is reported
// by the central and still arrives.
void BLEClientDriver::CleanUp(const std::shared_ptr<platform::Peripheral>& peripheral) {
    if (!peripheral) return;
    if (peripheral->isConnected()) {
        for (const auto& service : peripheral->services())
            for (const auto& characteristic : service->characteristics())
                if (characteristic->isNotifying()) peripheral->setNotifyValue(false, characteristic);
    }
    if (auto central = centralManager()) central->cancelPeripheralConnection(peripheral);
    peripheral->setDelegate(std::weak_ptr<platform::PeripheralDelegate>());
}

void BLEClientDriver::centralManagerDidDisconnectPeripheral(const std::shared_ptr<platform::CentralManager>&,
                                                            const std::shared_ptr<platform::Peripheral>& peripheral,
                                                            const std::optional<Error>&) {
    // Notifications do not outlive the connection; the stand-in central keeps its characteristic
    // objects across connections with their last state, which would refuse the next listen.
    for (const auto& service : peripheral->services())
        for (const auto& characteristic : service->characteristics()) characteristic->setNotifying(false);
    // Counted before anyone hears of the loss: a link made again on that news must find a block
    // of the lost one already ended when its send task next looks.
    sendNotifyCondition_.lock();
    ++disconnections_;
    sendNotifyCondition_.signal();
    sendNotifyCondition_.unlock();
    // A device from the side list was never shown to the delegate, so its loss posts nothing.
    // Taking it off the list lets a later advertisement be handled again.
    if (devicesWithoutUUID_.containsObject(peripheral)) {
        devicesWithoutUUID_.removeObject(peripheral);
    } else if (auto record = recordFor(peripheral)) {
        record->modifyDeviceState(0);
        ResetDeviceInfo(record);
        notifyDisconnectDevice(record);
    }
}

std::shared_ptr<BLEDeviceInfo> BLEClientDriver::FindExistDevice(const std::string& uuid) {
    return deviceInfos_.objectForKey(uuid).value_or(nullptr);
}

// Makes the central's asynchronous look-up synchronous: it blocks the caller, with the monitor
// held, until the answer comes or 10 seconds pass. It returns null for a malformed UUID, without a
// central, on time-out or when nothing matches. The record returned is new and enters the table
// only through ConnectRemoteDevice.
std::shared_ptr<BLEDeviceInfo> BLEClientDriver::FindHistoryDevice(const std::optional<std::string>& uuid) {
    Monitor monitor(monitor_);
    auto identifier = BLEDeviceInfo::transferUUIDStringToRef(uuid);
    auto central = centralManager();
    if (!identifier || !central) return nullptr;
    blockCondition_.lock();
    historyPeripherals_.clear();
    // Raised under the lock before the request goes out, so the callback, which needs the same
    // lock, cannot lower it too early.
    bBlockFlag_ = true;
    central->retrievePeripherals({*identifier});
    while (bBlockFlag_) {
        if (!blockCondition_.waitFor(platform::Timeout::length(platform::seconds(10))) && bBlockFlag_) break;
    }
    bBlockFlag_ = false;
    // Copied under the lock, as a late answer may still replace the list. After a time-out it is
    // empty and the search below finds nothing.
    auto peripherals = historyPeripherals_;
    blockCondition_.unlock();
    for (const auto& peripheral : peripherals) {
        if (peripheral->identifierString() == identifier->toString())
            return std::make_shared<BLEDeviceInfo>(peripheral);
    }
    return nullptr;
}

void BLEClientDriver::centralManagerDidRetrievePeripherals(
    const std::shared_ptr<platform::CentralManager>&, const std::vector<std::shared_ptr<platform::Peripheral>>& found) {
    blockCondition_.lock();
    historyPeripherals_ = found;
    bBlockFlag_ = false;
    blockCondition_.signal();
    blockCondition_.unlock();
}

// Without a device the answer is 307, the same speed ResetDeviceInfo gives on systems from 6.0 on.
uint64_t BLEClientDriver::GetCurrentSpeed(const std::shared_ptr<BLEDeviceInfo>& device) {
    if (!device) {
        RLogCtrl::makeLog("GetCurrentSpeed occur error!!!");
        return 307;
    }
    return device->currentSpeed();
}

// Can be called repeatedly and before any Initialize: what is absent is skipped. The order
// matters: silence the central, hang up, stop the send task and then the notify task, wait for
// running callbacks, and only then drop the central and clear the queues.
void BLEClientDriver::Release() {
    std::shared_ptr<platform::CentralManager> central;
    std::shared_ptr<platform::DispatchQueue> queue;
    {
        Monitor monitor(monitor_);
        stopScanLocked();
        central = centralManager();
        if (central) central->setDelegate(std::weak_ptr<platform::CentralManagerDelegate>());
        for (const auto& record : deviceInfos_.allValues()) CleanUp(record->deviceObj());
        deviceInfos_.removeAllObjects();
        for (const auto& peripheral : devicesWithoutUUID_.allObjects()) CleanUp(peripheral);
        devicesWithoutUUID_.removeAllObjects();

        // Moved out of the member, so a second Release finds no run and does not wait for its
        // tasks again.
        const std::shared_ptr<TaskRun> run = std::move(taskRun_);
        // Both stop flags are set before anything is woken; a task woken earlier would find no
        // reason to end and go back to waiting.
        if (run) run->stopped.store(true);
        sendTaskExitFlag_.store(true);
        sendQueue_.Interrupt();
        // The lock makes sure that the send task is either already waiting, and gets the
        // broadcast, or has yet to test the exit flag and will see it set.
        sendNotifyCondition_.lock();
        RLogCtrl::makeLog("BLEClientDriver:write respond signal when release!!!");
        sendNotifyCondition_.broadcast();
        sendNotifyCondition_.unlock();
        if (run && !run->send.waitEnded(platform::seconds(10))) RLogCtrl::makeLog("Release : send task still running");

        // Only after the wait for the send task, which may still have been finishing a block; each
        // task gets up to 10 seconds, after which the release goes on without it.
        notifyQueue_.Interrupt();
        if (run && !run->notify.waitEnded(platform::seconds(10)))
            RLogCtrl::makeLog("Release : notify task still running");
        queue = dispatchQueue_;
    }
    // Drop the central once no callback of it runs: a barrier on its queue, taken outside the
    // driver's monitor so that a callback waiting for the monitor cannot hold it up.
    if (central) {
        // Skipped when this already runs on the callback queue, where waiting for the queue would
        // mean waiting for itself.
        if (queue && !queue->isCurrent()) queue->sync([] {});
        std::lock_guard<std::mutex> guard(centralLock_);
        centralManager_.reset();
    }
    Monitor monitor(monitor_);
    // Leftover blocks and events belong to the old links and must not reach the next run. The
    // interrupts are cleared as well, so that the next tasks can wait on the queues normally.
    sendQueue_.EmptyQueue();
    sendQueue_.ClearInterrupt();
    notifyQueue_.EmptyQueue();
    notifyQueue_.ClearInterrupt();
}

// Common end of failed attempts. With a peripheral it also hangs up; with null it leaves the link
// alone. The error is stored before the event is posted, so BLEError() is already up to date when
// the delegate is called.
void BLEClientDriver::failConnect(const std::shared_ptr<platform::Peripheral>& peripheral, const std::string& reason) {
    if (peripheral) CleanUp(peripheral);
    setError(kConnectFailed, reason);
    notifyOperateFail(BLEError());
}

// Like the functions after it, this only queues an event and returns, so it can be called from
// radio callbacks without waiting for the delegate. Each fills just the fields that
// deliverToDelegate reads for its kind.
void BLEClientDriver::notifyOperateFail(const Error& error) {
    Event event;
    event.kind = kOperateFail;
    event.error = error;
    notifyQueue_.EnterQueue(std::move(event));
}

void BLEClientDriver::notifyStateChange(const Error& error) {
    Event event;
    event.kind = kStateChange;
    event.error = error;
    notifyQueue_.EnterQueue(std::move(event));
}

void BLEClientDriver::notifyUpdateDeviceSingle(const std::shared_ptr<BLEDeviceInfo>& device) {
    Event event;
    event.kind = kDeviceSingle;
    event.device = device;
    notifyQueue_.EnterQueue(std::move(event));
}

void BLEClientDriver::notifyUpdateDeviceCollection(
    const std::map<std::string, std::shared_ptr<BLEDeviceInfo>>& devices) {
    Event event;
    event.kind = kDeviceCollection;
    event.devices = devices;
    notifyQueue_.EnterQueue(std::move(event));
}

void BLEClientDriver::notifyUpdateChannelComplete(const std::shared_ptr<BLEDeviceInfo>& device) {
    Event event;
    event.kind = kChannelComplete;
    event.device = device;
    notifyQueue_.EnterQueue(std::move(event));
}

void BLEClientDriver::notifyListenChannelComplete(const std::string& channel,
                                                  const std::shared_ptr<BLEDeviceInfo>& device) {
    Event event;
    event.kind = kListenComplete;
    event.channel = channel;
    event.device = device;
    notifyQueue_.EnterQueue(std::move(event));
}

// The bytes are copied into the event, so the characteristic's next value cannot change data still
// waiting for delivery.
void BLEClientDriver::notifyRecvData(const Bytes& data, const std::string& channel,
                                     const std::shared_ptr<BLEDeviceInfo>& device) {
    Event event;
    event.kind = kRecvData;
    event.data = data;
    event.channel = channel;
    event.device = device;
    notifyQueue_.EnterQueue(std::move(event));
}

void BLEClientDriver::notifyDisconnectDevice(const std::shared_ptr<BLEDeviceInfo>& device) {
    Event event;
    event.kind = kDisconnect;
    event.device = device;
    notifyQueue_.EnterQueue(std::move(event));
}

}  // namespace pos
