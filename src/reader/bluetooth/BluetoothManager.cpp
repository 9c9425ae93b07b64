/*
 * Runs a framed request and answer link to a reader over BLE. An exchange becomes a numbered frame
 * in a queue; one send thread writes it, waits for the acknowledgement, and resends or reconnects
 * when none comes. Notifications enter through recvData, are assembled into frames, wake the send
 * thread and, judged by mCommState and mCommMode, turn into events that a callback thread
 * delivers. The manager lock covers the changes of exchange state and can be taken again by its
 * holder. A device must be opened before an exchange is accepted.
 */
#include "reader/bluetooth/BluetoothManager.h"

#include <mutex>
#include <random>
#include <utility>

#include "core/KLEnvUtil.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/LinkFrame.h"
#include "reader/bluetooth/LinkMessageThread.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/bluetooth/ReaderResultCode.h"

namespace pos {

using platform::Bytes;

namespace {

// Keeps the low 16 bits of one random draw; the constructor takes it as the first frame number, so
// numbering has no fixed starting point.
uint16_t randomNumber() {
    std::random_device device;
    return static_cast<uint16_t>(device() & 0xFFFF);
}

}  // namespace

// ---- creation and life ----

std::shared_ptr<BluetoothManager> BluetoothManager::sharedInstance() {
    // Lives for the whole process with its threads, as the link's singleton.
    static auto* instance = new std::shared_ptr<BluetoothManager>(create());
    return *instance;
}

// The send thread starts once the object is complete and owned by a shared_ptr. Started from the
// constructor, it could run on a half-built manager, and the exchange timer needs that ownership
// for weak_from_this.
std::shared_ptr<BluetoothManager> BluetoothManager::create(std::shared_ptr<platform::VirtualRadio> radio) {
    std::shared_ptr<BluetoothManager> manager(new BluetoothManager(std::move(radio)));
    manager->startSendThread();
    return manager;
}

BluetoothManager::BluetoothManager(std::shared_ptr<platform::VirtualRadio> radio)
    : commDriver_(std::make_shared<BLECommDriver>(this, 2, std::move(radio))), sendFrameNum(randomNumber()) {
    commDriver_->setCoreGroup(linkCore_);
    LinkMessageThread::shared();
}

BluetoothManager::~BluetoothManager() { shutdown(); }

// An explicit shutdown followed by the destructor stops the threads once. A second caller that
// arrives meanwhile waits here until the first has finished.
void BluetoothManager::shutdown() {
    std::call_once(shutdownOnce_, [this] { stopEverything(); });
}

bool BluetoothManager::hasCallbackThread() {
    std::lock_guard<std::mutex> guard(callbackThreadLock_);
    return callbackThread_ != nullptr;
}

// Order matters: the link and driver go first, then the timer, and last the send thread, which may
// be waiting in either of two places. The broadcast wakes it from an acknowledgement wait and
// Interrupt wakes it from an empty queue; without both, the join could hang.
void BluetoothManager::stopEverything() {
    closeBluetoothResource(false);
    commDriver_->destroy();
    resetExchangeTimer();
    {
        std::lock_guard locked(mACKCondition);
        // Set under the condition's lock, so a send thread between its check and its wait cannot
        // miss the stop. The code that later writes mACKWaitFlag looks for kAckStop first and
        // leaves it standing.
        sendThreadStop_.store(true);
        mACKWaitFlag = kAckStop;
        mACKCondition.broadcast();
    }
    mSendTaskQueue.Interrupt();
    if (sendThread_) sendThread_->join();
}

void BluetoothManager::startSendThread() {
    // The thread holds a plain pointer to the manager, which is why stopEverything has to join it
    // before the members go away.
    sendThread_ = std::make_unique<platform::Thread>("link-send", [this] { SendTask(); });
}

std::string BluetoothManager::getLibVersion() {
    const std::string version = "1.7.1.0310";
    RLogCtrl::makeLog("BluetoothManager current lib version : %s", version.c_str());
    return version;
}

// Has a lock of its own so that reConnect can read the identifier without the manager lock, which
// an exchange or an opening may be holding.
std::string BluetoothManager::deviceUUID() {
    std::lock_guard<std::mutex> guard(deviceUUIDLock_);
    return mDeviceUUID;
}

// The number the next packed frame will carry, not that of the last one sent: PackData counts up
// after using it.
uint16_t BluetoothManager::nextSendFrameNumber() {
    Lock lock(managerLock_);
    return sendFrameNum;
}

// ---- entry operations ----

int32_t BluetoothManager::openDevice(const std::string& identifier) {
    // In each form of openDevice and exchangeData the base class is asked first; a non-zero answer
    // goes straight back and the link is left as it was.
    const int32_t base = CommunicationManagerBase::openDevice(identifier);
    if (base != 0) return base;
    return openBluetoothDevice(identifier, nullptr, kMasterSlave);
}

int32_t BluetoothManager::openDevice(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb,
                                     int32_t mode) {
    const int32_t base = CommunicationManagerBase::openDevice(identifier, cb, mode);
    if (base != 0) return base;
    return openBluetoothDevice(identifier, std::move(cb), mode);
}

// A caller's time-out buys one long attempt: 5000 ms becomes 5.0 s and a single try. The forms
// without a time-out make up to 30 tries of 0.32 s instead.
int32_t BluetoothManager::openDevice(const std::string& identifier, int64_t timeoutMs) {
    const int32_t base = CommunicationManagerBase::openDevice(identifier, timeoutMs);
    if (base != 0) return base;
    return openBluetoothDevice(identifier, nullptr, kMasterSlave, static_cast<double>(timeoutMs) / 1000.0, 1);
}

int32_t BluetoothManager::openDevice(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb,
                                     int32_t mode, int64_t timeoutMs) {
    const int32_t base = CommunicationManagerBase::openDevice(identifier, cb, mode, timeoutMs);
    if (base != 0) return base;
    return openBluetoothDevice(identifier, std::move(cb), mode, static_cast<double>(timeoutMs) / 1000.0, 1);
}

int32_t BluetoothManager::exchangeData(const Bytes& data, int64_t timeoutMs,
                                       std::shared_ptr<CommunicationCallBack> cb) {
    const int32_t base = CommunicationManagerBase::exchangeData(data, timeoutMs, cb);
    if (base != 0) return base;
    return exchangeBluetoothData(data, timeoutMs, std::move(cb));
}

int32_t BluetoothManager::exchangeData(const Bytes& data, int64_t timeoutMs) {
    const int32_t base = CommunicationManagerBase::exchangeData(data, timeoutMs);
    if (base != 0) return base;
    std::shared_ptr<CommunicationCallBack> kept;
    {
        Lock lock(managerLock_);
        // An exchange without a callback of its own goes on using the one stored by the last
        // opening or exchange.
        kept = commCallback;
    }
    return exchangeBluetoothData(data, timeoutMs, kept);
}

void BluetoothManager::closeDevice() {
    CommunicationManagerBase::closeDevice();
    closeBluetoothResource(true);
}

void BluetoothManager::closeResource() {
    CommunicationManagerBase::closeResource();
    closeBluetoothResource(false);
}

bool BluetoothManager::isConnected() { return commDriver_->isConnected(); }

void BluetoothManager::stopBluetoothScan() { stopSearching(); }

// ---- search ----

int32_t BluetoothManager::searchDevices(const std::shared_ptr<DeviceSearchListener>& listener) {
    return searchDevices(listener, 10);
}

int32_t BluetoothManager::searchDevices(const std::shared_ptr<DeviceSearchListener>& listener, double duration) {
    const int32_t code = initCommDriver();
    if (code != 0) return code;
    {
        std::lock_guard<std::mutex> guard(listenerLock_);
        // The listener is stored before the scan starts, otherwise the first devices found would
        // meet no listener and be dropped by scanSingleDevice.
        searchListener = listener;
    }
    commDriver_->scanDevice(std::nullopt, duration);
    return 0;
}

void BluetoothManager::stopSearching() {
    commDriver_->stopScan();
    std::lock_guard<std::mutex> guard(listenerLock_);
    // A result that still arrives after this finds no listener and is ignored.
    searchListener.reset();
}

void BluetoothManager::scanSingleDevice(const BLEDevice& device) {
    std::shared_ptr<DeviceSearchListener> listener;
    {
        std::lock_guard<std::mutex> guard(listenerLock_);
        // The listener is copied under the lock and called outside it. It may call stopSearching
        // from its callback, which takes this same non-recursive mutex and would deadlock.
        listener = searchListener;
    }
    if (!listener) return;
    // A device that advertises no name is passed on with no name at all, not with an empty text.
    std::optional<std::string> name;
    if (!device.name.empty()) name = device.name;
    listener->discoverOneDevice(RDeviceInfo(name, device.uuid, kChannelBluetooth));
}

void BluetoothManager::scanComplete(const std::vector<BLEDevice>&) {
    std::shared_ptr<DeviceSearchListener> listener;
    {
        std::lock_guard<std::mutex> guard(listenerLock_);
        listener = searchListener;
    }
    if (listener) listener->discoverComplete();
}

// The facade is (re)initialised without the manager lock: destroying it joins its callback
// thread, whose deliveries may be waiting for that lock.
int32_t BluetoothManager::initCommDriver() {
    std::lock_guard<std::mutex> guard(driverInitLock_);
    // A driver already up is torn down and built again for each search or opening, except on
    // system versions below 6.0, where the running one is kept.
    if (bInitFlag) {
        if (KLEnvUtil::systemVersion() < 6.0f) return 0;
        commDriver_->destroy();
        bInitFlag = false;
    }
    if (commDriver_->initialize()) {
        bInitFlag = true;
        return 0;
    }
    // Driver codes fold into three results: 2 gives -1, 3 to 5 give -2, the rest give -3. An
    // opening subtracts 3 more, so its caller sees -4, -5 or -6 and can tell them from the -1 and
    // -2 of a failed connection.
    const long code = commDriver_->getLastError().code;
    if (code == 2) return -1;
    if (code >= 3 && code <= 5) return -2;
    return -3;
}

// ---- open, connect, reconnect ----

int32_t BluetoothManager::openBluetoothDevice(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb,
                                              int32_t mode) {
    return openBluetoothDevice(identifier, std::move(cb), mode, 0.32, 30);
}

// The previous link is closed and the driver made ready first; only then is the manager lock taken
// and held through connecting, so an exchange asked for meanwhile waits until the opening has
// ended. The callback thread is started after the connection stands and before the parameters are
// exchanged.
int32_t BluetoothManager::openBluetoothDevice(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb,
                                              int32_t mode, double perTimeout, int32_t tryCount) {
    closeBluetoothResource(false);
    {
        Lock lock(managerLock_);
        RLogCtrl::makeLog("BluetoothManager : openBluetoothDevice Enter...");
        RLogCtrl::makeLog("BluetoothManager : openBluetoothDevice [%s][%p][%d][%lf][%d]", identifier.c_str(),
                          static_cast<void*>(cb.get()), mode, perTimeout, tryCount);
    }
    const int32_t code = initCommDriver();
    if (code != 0) {
        RLogCtrl::makeLog("BluetoothManger : initCommDriver failure : %d %d", code, code - 3);
        return code - 3;
    }
    Lock lock(managerLock_);
    commDriver_->stopScan();
    {
        std::lock_guard<std::mutex> guard(deviceUUIDLock_);
        mDeviceUUID = identifier;
    }
    commCallback = std::move(cb);
    mCommMode.store(mode);
    // The state stays closed until the connection stands, so errors and frames arriving in between
    // are dropped by the state checks and reach no callback.
    mCommState.store(kClosed);
    const int32_t result = connectTo(identifier, perTimeout, tryCount);
    if (result != 0) {
        RLogCtrl::makeLog("BluetoothManger : connectTo fail...%d", result);
        return result;
    }
    mCommState.store(kOpen);
    linkLossTold_ = false;
    resetRecvParamers();
    // Each opening gets a fresh queue, and its thread holds that queue itself. Events of an
    // earlier link therefore cannot end up in front of the new link's events.
    auto queue = std::make_shared<RQueue<CallBackParams>>(true);
    std::shared_ptr<RQueue<CallBackParams>> previous;
    {
        Lock lock(managerLock_);
        previous = std::exchange(mCallBackQueue, queue);
    }
    // A link opened again without a close still has its callback thread waiting on the old
    // queue: it is ended here, or replacing it below would wait for it for ever.
    endCallbackQueue(previous);
    stopCallbackThread();
    {
        std::lock_guard<std::mutex> guard(callbackThreadLock_);
        callbackThread_ =
            std::make_unique<platform::Thread>("link-callback", [this, queue] { CallBackOnBackground(queue); });
    }
    exchangeParameters();
    RLogCtrl::makeLog("BluetoothManger : Out ...");
    return 0;
}

// Makes at least one attempt, even for a tryCount of 0 or 1, and goes on after any kind of failure
// until the tries are used up. Only the last result counts: -1 is passed on, and -2, -3 and -4 all
// become -2.
int32_t BluetoothManager::connectTo(const std::string& identifier, double perTimeout, int32_t tryCount) {
    int32_t result = connectRemoteDevice(identifier, perTimeout);
    for (int32_t tries = 1; result != 0 && tries < tryCount; ++tries) {
        // Result -4 means that the link came up but the notify channel could not be registered;
        // the link was just dropped, so the next try waits 0.1 s.
        if (result == -4) platform::Clock::sleepFor(platform::seconds(0.1));
        result = connectRemoteDevice(identifier, perTimeout);
    }
    if (result == 0) return 0;
    return result == -1 ? -1 : -2;
}

// Connects and then subscribes to the notify channel, as both are needed before an answer can be
// received. Returns 0, -1 for driver code 12, -2 when the second connect fails, -3 for other
// connect errors and -4 when the subscription fails.
int32_t BluetoothManager::connectRemoteDevice(const std::string& identifier, double timeout) {
    RLogCtrl::makeLog("ready connectRemoteDevice...");
    const platform::TimePoint start = platform::Clock::now();
    if (timeout < 0.32) timeout = 0.32;
    const BLEDeviceInfo::ConnectRequest request{{kService, {kNotifyChannel, kWriteChannel}}};
    if (!commDriver_->connectDevice(identifier, request, timeout)) {
        const platform::Error error = commDriver_->getLastError();
        if (error.code == 12) return -1;
        if (error.code != 13) {
            RLogCtrl::makeLog("connectRemoteDevice : unknow error.");
            return -3;
        }
        RLogCtrl::makeLog("connectRemoteDevice : has other connected.");
        // Code 13 reports a connection that is still held. It is dropped and the connect is
        // repeated once with the full time-out, not with what is left of it.
        commDriver_->disconnectDevice();
        RLogCtrl::makeLog("connectRemoteDevice : disconnected remote device.");
        if (!commDriver_->connectDevice(identifier, request, timeout)) {
            RLogCtrl::makeLog("connectRemoteDevice : reconnect fail. %s", commDriver_->getLastError().domain.c_str());
            return -2;
        }
    }
    RLogCtrl::makeLog("connect success...");
    double elapsed = platform::toSeconds(platform::Clock::now() - start);
    if (elapsed < 0) {
        RLogCtrl::makeLog("---BluetoothManager Error elapseTime---");
        elapsed = 0;
    }
    // The subscription gets the rest of the time-out but at least 0.5 s. With 5 s and 1.5 s used
    // it has 3.5 s; with the usual 0.32 s the floor of 0.5 s applies, so an attempt can last
    // longer than its time-out.
    const double remaining = std::max(timeout - elapsed, 0.5);
    if (!commDriver_->registerListenerForChannel(std::string(kNotifyChannel), remaining)) {
        RLogCtrl::makeLog("connectRemoteDevice : registerListenerForChannel error. %ld %s",
                          commDriver_->getLastError().code, commDriver_->getLastError().domain.c_str());
        // Without this the next attempt would start on a link that is connected but cannot hear
        // the reader.
        commDriver_->disconnectDevice();
        return -4;
    }
    RLogCtrl::makeLog("register success...");
    return 0;
}

// Mends the link to the stored device. The driver's disconnect event comes without force, the send
// thread with it. The lock lets one caller work at a time; one that waited without force finds the
// link up again and returns at once.
bool BluetoothManager::reConnect(bool force) {
    std::lock_guard<std::mutex> guard(reconnectProtectLock);
    RLogCtrl::makeLog("BluetoothManager : reConnect %d", force ? 1 : 0);
    if (force) {
        commDriver_->disconnectDevice();
        RLogCtrl::makeLog("BluetoothManager : disconnected...");
    }
    if (commDriver_->isConnected()) return true;
    ++reconnects_;
    // Bytes of a half-received frame belong to the old link and would spoil the first frame of the
    // new one.
    resetRecvParamers();
    const std::string identifier = deviceUUID();
    // Up to three tries. The state is read afresh in each round, so a close during a slow attempt
    // ends the loop.
    for (int tries = 0; tries < 3 && mCommState.load() != kClosed; ++tries) {
        const int32_t state = mCommState.load();
        if (!force) {
            // Without force the link is mended only while something is under way. In duplex mode a
            // command already acknowledged needs no link at once, so kSent ends the loop too; the
            // next frame reconnects when it is sent.
            if (state != kSending && state != kSent && state != kCancelling) break;
            if (mCommMode.load() == kDuplex && state == kSent) break;
        }
        const int32_t result = connectRemoteDevice(identifier, 0.32);
        if (result == 0) break;
        if (result == -4) platform::Clock::sleepFor(platform::seconds(0.1));
    }
    // A close may come while an attempt is running. The link that attempt has just made would
    // otherwise stay up with no one using it.
    if (mCommState.load() == kClosed) {
        RLogCtrl::makeLog("reconnect : when reconnect ok,have already closeDevice,so disconnectDevice...");
        commDriver_->disconnectDevice();
    }
    // The answer comes from the driver and not from the last attempt, so a loop that made no
    // attempt still reports the true state.
    const bool connected = commDriver_->isConnected();
    RLogCtrl::makeLog(connected ? "reconnect success!" : "reconnect fail!");
    return connected;
}

void BluetoothManager::onError(int64_t code, const std::string& message) {
    // Reconnecting runs without the manager lock: callers queueing an exchange take that lock
    // and must not wait for the reader to come back.
    if (code == BLECommDriver::kDisconnected) {
        // The modes part here: master-slave leaves the loss to commandLinkLost, while duplex tries
        // to reconnect and, if that works, reports nothing.
        if (mCommMode.load() == kMasterSlave) return commandLinkLost(message);
        if (reConnect(false)) return;
    }
    Lock lock(managerLock_);
    int64_t reported = ReaderResultCode::kLinkError;
    if (code == 3) {
        resetRecvParamers();
        reported = ReaderResultCode::kAdapterStateChanged;
    } else if (code == BLECommDriver::kDisconnected) {
        resetRecvParamers();
        reported = lostLinkCode();
    }
    // Stopped here as well as in failExchangeInFlight, because reportLinkError may return early
    // for a loss already told and would then leave the timer running.
    resetExchangeTimer();
    reportLinkError(reported, message);
}

// ---- frames ----

Bytes BluetoothManager::PackData(const Bytes* body, char packType) {
    Lock lock(managerLock_);
    RLogCtrl::makeLog("BluetoothManager PackData...");
    Bytes frame = LinkFrame::build(packType, sendFrameNum, body);
    // The number moves on only when a frame was built, so a body that cannot be framed leaves no
    // gap. After 65535 it wraps to 0.
    if (!frame.empty()) ++sendFrameNum;
    return frame;
}

// Callers pass the received number plus one. A reply uses no number of our own sequence, so
// neither sendFrameNum nor the manager lock is touched.
Bytes BluetoothManager::PackRespond(bool positive, uint16_t packNum) {
    return LinkFrame::buildRespond(positive, packNum);
}

void BluetoothManager::parseRecvData(const Bytes& piece) {
    // The driver is asked before assemblerLock_ is taken, so that lock is not held across a call
    // into the driver.
    const double interval = getBytesIntervalTimeout();
    std::lock_guard<std::mutex> guard(assemblerLock_);
    assembler_.parseRecvData(piece, interval);
}

// Returns the body of a frame, or nothing when the frame does not parse; the reason goes to the
// log.
std::optional<Bytes> BluetoothManager::parseFullData(const Bytes& frame) {
    std::string failure;
    auto body = LinkFrame::parseFull(frame, &failure);
    if (!body) RLogCtrl::makeLog("%s", failure.c_str());
    return body;
}

bool BluetoothManager::parseDataTimeout() {
    const double interval = getBytesIntervalTimeout();
    std::lock_guard<std::mutex> guard(assemblerLock_);
    return assembler_.parseDataTimeout(interval);
}

void BluetoothManager::resetRecvParamers() {
    std::lock_guard<std::mutex> guard(assemblerLock_);
    assembler_.resetRecvParamers();
}

// The longest gap allowed between pieces of one frame: the time of two bytes at the link speed
// plus half a second. An unknown speed counts as 307, which gives about 0.507 s.
double BluetoothManager::getBytesIntervalTimeout() {
    uint64_t speed = commDriver_->getCurrentSpeed();
    if (speed == 0) speed = 307;
    return 2.0 / static_cast<double>(speed) + 0.5;
}

// The time to carry the frame and eight more bytes at the link speed, plus 1.1 s. A 1000-byte
// frame at speed 2000 waits 0.5 + 0.004 + 1.1 = 1.604 s; at the fallback of 307 it waits about
// 4.38 s.
double BluetoothManager::getACKWaitTimeout(size_t frameLength) {
    uint64_t speed = commDriver_->getCurrentSpeed();
    if (speed == 0) speed = 307;
    return static_cast<double>(frameLength) / static_cast<double>(speed) + 8.0 / static_cast<double>(speed) + 1.1;
}

// ---- exchange ----

int32_t BluetoothManager::exchangeBluetoothData(const Bytes& data, int64_t timeoutMs,
                                                std::shared_ptr<CommunicationCallBack> cb) {
    linkCore_->settleHere();
    Lock lock(managerLock_);
    RLogCtrl::makeLog("exchangeBluetoothData [%lld][%p]", static_cast<long long>(timeoutMs),
                      static_cast<void*>(cb.get()));
    const int32_t state = mCommState.load();
    if (state == kClosed) return ReaderResultCode::kClosed;
    // Master-slave mode takes one exchange at a time. A duplex link accepts a new command while an
    // earlier one is still under way.
    if (state != kOpen && mCommMode.load() == kMasterSlave) return ReaderResultCode::kBusy;
    commCallback = std::move(cb);
    // Set before the frame is queued: the send thread reads the state without the manager lock,
    // and in master-slave mode it gives up a frame instead of resending it when it finds kOpen.
    mCommState.store(kSending);
    resetExchangeTimer();
    // The reader resends its last answer only until a new command reaches it: from here on an
    // answer with that number is a new one.
    forgetLastAnswer();
    // Anything left from the last exchange must go, or callbackOnSendOK would hand it over as the
    // answer to this command.
    mRecvDataQueue.EmptyQueue();
    mRecvProgressQueue.EmptyQueue();
    const int32_t result = exchangeData(&data, timeoutMs, LinkFrame::kData);
    if (result != 0) {
        // The caller learns of this failure from the return value and no callback is queued. The
        // link goes back to kOpen and can take the next command.
        mCommState.store(kOpen);
        return result;
    }
    return 0;
}

int32_t BluetoothManager::exchangeData(const Bytes* data, int64_t timeoutMs, char dataType) {
    Lock lock(managerLock_);
    resetExchangeTimer();
    // A lost link is mended by the send thread before it writes the frame: connecting here would
    // hold the caller, often the main thread, for as long as the reader takes to come back. When
    // it cannot be mended, the callback hears kNotConnected, the code of a refused exchange.
    linkDownWhenAsked_ = !commDriver_->isConnected();
    const Bytes frame = PackData(data, dataType);
    // A body longer than the 16-bit length field cannot be framed.
    if (frame.empty()) return ReaderResultCode::kUnframable;
    // The frame is only queued here, so a result of 0 says nothing about its delivery; that is
    // told later through the callback.
    SendPack(frame);
    // Armed while the manager lock is still held. An answer that comes very fast waits for that
    // lock in callbackOnReceive, so it finds the timer and stops it. The time runs from queueing
    // and therefore includes resends and reconnects.
    scheduledTimerWithTimeInterval(static_cast<double>(timeoutMs) / 1000.0);
    return 0;
}

// Replaces whatever is pending with a cancel frame. Its outcome arrives through onError:
// kCancelled when the reader confirms, kCancelTimeout when it stays silent. In master-slave mode a
// second cancel is refused while the first is under way.
int32_t BluetoothManager::cancelExchange() {
    const int32_t base = CommunicationManagerBase::cancelExchange();
    if (base != 0) return base;
    Lock lock(managerLock_);
    const int32_t state = mCommState.load();
    if (state == kClosed) return ReaderResultCode::kClosed;
    if (state == kCancelling && mCommMode.load() == kMasterSlave) return ReaderResultCode::kCancelUnderWay;
    mSendTaskQueue.EmptyQueue();
    // Has to come before the cancel frame is queued. That frame then carries the new epoch; queued
    // earlier, it would be abandoned together with the command it is meant to stop.
    abandonFrameInFlight();
    mCommState.store(kCancelling);
    const int32_t result = exchangeData(nullptr, 5000, LinkFrame::kCancel);
    if (result != 0) {
        mCommState.store(kOpen);
        return result;
    }
    return 0;
}

bool BluetoothManager::SendPack(const Bytes& frame) {
    RLogCtrl::makeLog("BluetoothManager SendPack");
    return SendPackInQueue(frame);
}

bool BluetoothManager::SendPackInQueue(const Bytes& frame) {
    // The qualifier is needed because inside this class the plain name means the method SendPack.
    pos::SendPack pack;
    pack.mType = static_cast<uint8_t>(LinkFrame::typeOf(frame));
    pack.mNum = LinkFrame::numberOf(frame);
    pack.mPack = frame;
    {
        std::lock_guard locked(mACKCondition);
        // The frame keeps the epoch in which it was queued. An abandon raises the counter, which
        // leaves frames queued earlier with an older stamp.
        pack.mAbandonEpoch = mAbandonEpoch;
    }
    mSendTaskQueue.EnterQueue(std::move(pack));
    return true;
}

// Writes on the calling thread, past the queue, with no wait for an acknowledgement and no resend.
bool BluetoothManager::SendPackDirectly(const Bytes& frame) { return writeFrame(frame); }

bool BluetoothManager::writeFrame(const Bytes& frame) {
    return commDriver_->sendData(frame, std::string(kWriteChannel));
}

// Two marks are needed. The flag wakes a send thread that is waiting now, and the epoch catches a
// frame already taken from the queue but not yet written, for which the flag alone could be
// cleared too early.
void BluetoothManager::abandonFrameInFlight() {
    std::lock_guard locked(mACKCondition);
    ++mAbandonEpoch;
    if (mACKWaitFlag != kAckStop) mACKWaitFlag = kAckAbandon;
    RLogCtrl::makeLog("ACK_SIGNAL");
    mACKCondition.broadcast();
}

// Works on one frame at a time: the next leaves the queue only after the present one was answered,
// gave up or was abandoned.
void BluetoothManager::SendTask() {
    const auto placed = linkCore_->join();
    while (!sendThreadStop_.load()) {
        RLogCtrl::makeLog("SendTask : ready wait frame queue");
        auto pack = mSendTaskQueue.OutQueue();
        if (!pack) {
            // An interrupted wait returns no frame. It ends the thread only when a stop was asked
            // for; otherwise the thread goes back to waiting.
            if (sendThreadStop_.load()) break;
            continue;
        }
        {
            Lock lock(managerLock_);
            linkLossTold_ = false;  // a loss of the link during this frame is told again
        }
        // Each frame counts as running work for the program's end; once its gate has closed
        // the thread sends nothing more.
        bool stop = false;
        std::function<void()> send = [&] { stop = SendDataForTask(*pack); };
        platform::ProcessExit::runWork(send, false);
        if (stop) break;
    }
}

// Sees one frame through to its end. Returns true only when the thread must stop; an answered,
// failed or abandoned frame returns false. A frame is written up to three times, then once more
// and with one last resend after a reconnect, so five writes are the most.
bool BluetoothManager::SendDataForTask(const pos::SendPack& pack) {
    const char type = static_cast<char>(pack.mType);
    const uint16_t number = pack.mNum;
    const double ackWait = getACKWaitTimeout(pack.mPack.size());
    // A cancel that fails is reported as a cancel time-out, any other frame as a link error.
    const int64_t errorCode =
        type == LinkFrame::kCancel ? ReaderResultCode::kCancelTimeout : ReaderResultCode::kLinkError;
    int resendsLeft = 2;
    bool sendNow = true;
    bool reconnected = false;
    platform::TimePoint deadline = platform::Clock::now() + platform::Timeout::length(platform::seconds(ackWait));
    for (;;) {
        const char* reconnectReason = nullptr;
        if (!commDriver_->isConnected()) {
            reconnectReason = "is not connected";
        } else {
            // The link stands now, so a later loss is no longer that of a link already down when
            // the exchange was asked for.
            linkDownWhenAsked_ = false;
            RLogCtrl::makeLog("SendDataForTask commDriver ready sendData ...");
            if (sendNow) {
                // The wait flag is cleared before the write, so an answer that comes back while
                // the write is under way is kept; an abandon of this frame is never cleared.
                {
                    std::lock_guard locked(mACKCondition);
                    if (mACKWaitFlag == kAckStop) return true;
                    if (isAbandoned(pack)) return false;
                    mACKWaitFlag = kAckWaiting;
                }
                if (!writeFrame(pack.mPack))
                    reconnectReason = "send fail!";
                else
                    deadline = platform::Clock::now() + platform::Timeout::length(platform::seconds(ackWait));
            }
        }
        if (!reconnectReason) {
            int32_t flag;
            uint16_t ackNum;
            char ackType;
            bool abandoned;
            {
                std::lock_guard locked(mACKCondition);
                // The loop takes care of wake-ups without a cause. At the deadline the flag is
                // looked at once more, so an answer that lands in the last moment still counts and
                // is not turned into a time-out.
                while (mACKWaitFlag == kAckWaiting && !isAbandoned(pack)) {
                    if (!mACKCondition.waitUntil(deadline)) {
                        if (mACKWaitFlag == kAckWaiting && !isAbandoned(pack)) {
                            RLogCtrl::makeLog("SendDataForTask : ACKCondition wait timeout...%lf", ackWait);
                            mACKWaitFlag = kAckTimeout;
                        }
                        break;
                    }
                    RLogCtrl::makeLog("SendDataForTask : ACKCondition wait signal!");
                }
                // Flag, number and type are copied under one lock, so the decisions below rest on
                // a single frame even if the receiver writes the next one meanwhile.
                flag = mACKWaitFlag;
                ackNum = mACKNum;
                ackType = mACKType;
                abandoned = isAbandoned(pack);
                if (flag != kAckStop && !abandoned) mACKWaitFlag = kAckWaiting;  // consumed
            }
            if (flag == kAckStop) return true;
            if (abandoned) return false;
            if (flag == kAckFrame || flag == kAckAbandon) {
                if (flag == kAckAbandon) {  // an abandon aimed at an earlier frame
                    sendNow = false;
                    continue;
                }
                RLogCtrl::makeLog("SendDataForTask : send ok");
                // A frame from the reader stops further writing for now. If it is not the answer
                // this type needs, the loop waits on with the old deadline, so stray frames cannot
                // prolong the wait.
                sendNow = false;
                switch (type) {
                    case LinkFrame::kData:
                        // The reader acknowledges with the number plus one: frame 41 is answered
                        // by 42 and 65535 by 0. Without the cast the sum would be the int 65536
                        // and match no 16-bit number.
                        if (ackType == LinkFrame::kAck && ackNum == static_cast<uint16_t>(number + 1)) {
                            callbackOnSendOK();
                            return false;
                        }
                        continue;
                    case LinkFrame::kCancel:
                        if (ackType == LinkFrame::kCancel) return false;
                        continue;
                    case LinkFrame::kExit:
                        if (ackType == LinkFrame::kExit) {
                            std::lock_guard closeLocked(mCloseCondition);
                            // The flag is set before the signal and under the same lock, so the
                            // closing side cannot miss it. The parameters answer does the same for
                            // the opening side.
                            mCloseFlag = 1;
                            mCloseCondition.signal();
                            return false;
                        }
                        continue;
                    case LinkFrame::kParameters:
                        if (ackType == LinkFrame::kParameters) {
                            std::lock_guard openLocked(mOpenCondition);
                            mOpenFlag = 1;
                            mOpenCondition.signal();
                            return false;
                        }
                        continue;
                    default: continue;
                }
            }
            // Time-out or negative acknowledgement.
            const int32_t state = mCommState.load();
            // Nobody waits for this frame any more: the link was closed, or the master-slave
            // exchange has ended, for example by its timer. In duplex mode kOpen proves nothing,
            // because a received answer sets it while other frames are under way.
            if (state == kClosed || (state == kOpen && mCommMode.load() == kMasterSlave)) return false;
            if (resendsLeft > 0) {
                --resendsLeft;
                sendNow = true;
                continue;
            }
            // Only silence leads to a new connection. A negative acknowledgement shows that the
            // link carries frames, so reconnecting would not help.
            if (flag == kAckTimeout && type != LinkFrame::kParameters && type != LinkFrame::kExit) {
                reconnectReason = "communication timeout!";
            } else {
                RLogCtrl::makeLog("SendDataForTask : resend max time and not timeout, so send stop and error.");
                // A command or cancel the reader keeps refusing ends now, not by its time-out;
                // the open and close handshakes have waits of their own.
                if (type == LinkFrame::kData || type == LinkFrame::kCancel) {
                    reportLinkError(errorCode, ReaderResultCode::kFrameRefusedMessage);
                }
                return false;
            }
        }
        RLogCtrl::makeLog("SendDataForTask : %s", reconnectReason);
        // One forced reconnect is allowed per frame; without this limit a reader that connects but
        // stays silent would hold the queue for ever.
        if (!reconnected) {
            if (reConnect(true)) {
                // The new link gets one resend instead of two.
                resendsLeft = 1;
                reconnected = true;
                continue;
            }
            reportLinkError(lostLinkCode(), "remote device is disconneted.");
            return false;
        }
        // The frame failed even after a reconnect. The driver's present state decides whether that
        // is told as a failed exchange or as a lost link.
        if (commDriver_->isConnected())
            reportLinkError(errorCode, "unknow error.");
        else
            reportLinkError(ReaderResultCode::kLinkLost, "remote device is disconneted.");
        return false;
    }
}

// ---- receiver ----

void BluetoothManager::recvData(const Bytes& data, const std::string& channel) {
    if (channel != kNotifyChannel) {
        RLogCtrl::makeLog("BluetoothManager:Invalid Channel uuid...");
        return;
    }
    // Held over the whole piece, so two notifications cannot mix their bytes and their frames are
    // handled in order of arrival.
    std::lock_guard<std::mutex> parse(parseObj);
    parseRecvData(data);
    // Every complete frame of the piece is handled: an acknowledgement and a short answer
    // often travel in one notification.
    for (;;) {
        std::optional<Bytes> frame;
        {
            // Held just for taking the frame out. Handling it needs the manager lock, and an
            // opening takes assemblerLock_ while it holds that one; keeping both here in the
            // reverse order could deadlock.
            std::lock_guard<std::mutex> guard(assemblerLock_);
            frame = assembler_.takeFrame();
        }
        if (!frame) break;
        handleFrame(*frame);
    }
}

// Answers the reader, passes the content on and last wakes the send thread. A frame whose body
// does not parse is dropped before that: it gets no reply and wakes nobody.
void BluetoothManager::handleFrame(const Bytes& frame) {
    const char type = LinkFrame::typeOf(frame);
    const uint16_t number = LinkFrame::numberOf(frame);
    const auto body = parseFullData(frame);
    if (!body) {
        RLogCtrl::makeLog("BluetoothManager : parseFullData return nil.");
        return;
    }
    int32_t flag = kAckFrame;
    switch (type) {
        case LinkFrame::kAck: RLogCtrl::makeLog("BluetoothManager: ACK. %d", number); break;
        case LinkFrame::kCancel:
            RLogCtrl::makeLog("BluetoothManager: Cancel.");
            // The exchange is ended before the send thread is woken, so the state is already kOpen
            // when the cancel frame finishes.
            callbackOnError(ReaderResultCode::kCancelled, "cancel success.");
            break;
        case LinkFrame::kData:
            // Acknowledged before the check for a repeat: a reader that missed our first
            // acknowledgement sends the same answer again and needs another reply, though the
            // callback must not hear it twice.
            writeFrame(PackRespond(true, static_cast<uint16_t>(number + 1)));
            RLogCtrl::makeLog("BluetoothManager: Receive.%d", number);
            if (!takeNewAnswer(number)) {
                RLogCtrl::makeLog("\nrecv resend data.%d\n", number);
                RLogCtrl::makeLog("NOT TO SIGNAL...");
                return;
            }
            RLogCtrl::makeLog("BluetoothManager: callback for Receive.%d", number);
            callbackOnReceive(*body);
            break;
        case LinkFrame::kProgress:
            RLogCtrl::makeLog("BluetoothManager: Progress.");
            callbackOnProgress(*body);
            break;
        case LinkFrame::kNak:
            RLogCtrl::makeLog("BluetoothManager: NAK.%d", number);
            flag = kAckNegative;
            break;
        case LinkFrame::kParameters: RLogCtrl::makeLog("BluetoothManager: PARAMETERS.%d", number); break;
        case LinkFrame::kShutDown: RLogCtrl::makeLog("BluetoothManager: ShutDown."); break;
        case LinkFrame::kExit: RLogCtrl::makeLog("BluetoothManager: EXIT.%d", number); break;
        default:
            RLogCtrl::makeLog("BluetoothManager: unknown command.");
            // An unknown type is refused only while an answer is awaited. The signal below still
            // wakes the send thread, which finds no match and goes on waiting.
            if (mCommState.load() == kSent) writeFrame(PackRespond(false, static_cast<uint16_t>(number + 1)));
            break;
    }
    signalSender(flag, type, number);
}

// Remembers just the last number: after 7, another 7 is a repeat and 8 is new. A new command
// clears the memory, so its answer may carry 7 again.
bool BluetoothManager::takeNewAnswer(uint16_t number) {
    std::lock_guard<std::mutex> guard(answerNumberLock_);
    if (lastAnswerNumber_ == number) return false;
    lastAnswerNumber_ = number;
    return true;
}

void BluetoothManager::forgetLastAnswer() {
    std::lock_guard<std::mutex> guard(answerNumberLock_);
    lastAnswerNumber_.reset();
}

// Flag, type and number form a single slot from the receiver to the send thread; outside the case
// kept below, a newer frame replaces the older one.
void BluetoothManager::signalSender(int32_t flag, char type, uint16_t number) {
    RLogCtrl::makeLog("recvData:fromChannel: Signal frameType = %d", type);
    std::lock_guard locked(mACKCondition);
    if (mACKWaitFlag == kAckStop) return;
    // An answer to the frame in flight (acknowledgement, cancel, parameters, exit) that the send
    // thread has not read yet is kept when a data or progress frame follows it at once;
    // overwriting it would lose the acknowledgement and make the sender write the frame again.
    auto answers = [](char letter) {
        return letter == LinkFrame::kAck || letter == LinkFrame::kCancel || letter == LinkFrame::kParameters ||
               letter == LinkFrame::kExit;
    };
    // If acknowledgement 42 is still unread when data frame 7 arrives, the slot keeps 42. A
    // negative acknowledgement does not displace it either.
    if (mACKWaitFlag == kAckFrame && answers(mACKType) && !answers(type)) {
        mACKCondition.broadcast();
        return;
    }
    mACKWaitFlag = flag;
    mACKType = type;
    mACKNum = number;
    RLogCtrl::makeLog("ACK_SIGNAL");
    mACKCondition.broadcast();
}

// ---- exchange timer ----

void BluetoothManager::scheduledTimerWithTimeInterval(double seconds) {
    // A weak pointer, so a pending timer does not keep the manager alive; fired after its end, it
    // does nothing.
    std::weak_ptr<BluetoothManager> weak = weak_from_this();
    auto timer = platform::Timer::create(platform::Timeout::length(platform::seconds(seconds)), false,
                                         [weak](platform::Timer& fired) {
        if (auto self = weak.lock()) self->exchangeTimeout(&fired);
    });
    {
        std::lock_guard<std::mutex> guard(timerObj);
        if (mTimer) mTimer->invalidate();
        mTimer = timer;
    }
    // Armed from the calling thread onto the message thread's loop: the timer exists before the
    // exchange call returns, and nobody waits for the message thread while holding a lock.
    LinkMessageThread::shared().runLoop()->addTimer(timer);
}

// Emptying mTimer also disarms a firing that has already begun, because exchangeTimeout compares
// its timer with the one stored. Calling this with no timer set does nothing.
void BluetoothManager::resetExchangeTimer() {
    std::shared_ptr<platform::Timer> timer;
    {
        std::lock_guard<std::mutex> guard(timerObj);
        timer.swap(mTimer);
    }
    if (timer) timer->invalidate();
}

void BluetoothManager::exchangeTimeout(const platform::Timer* fired) {
    Lock lock(managerLock_);
    {
        // A firing that waited for the lock while its exchange ended is stale.
        std::lock_guard<std::mutex> guard(timerObj);
        // The pointer only identifies the timer. If the timer of one exchange fires late and
        // another exchange has stored its own, the two differ and the new exchange is not timed
        // out.
        if (mTimer.get() != fired) return;
        mTimer.reset();
    }
    callbackOnTimeout();
}

// ---- event handling by link state ----

void BluetoothManager::callbackOnSendOK() {
    Lock lock(managerLock_);
    const int32_t state = mCommState.load();
    if (state == kClosed) {
        RLogCtrl::makeLog("BluetoothManager : current state is closed for onSendOK");
        return;
    }
    // In master-slave mode a late acknowledgement, after a time-out or during a cancel, must not
    // move the state back to kSent.
    if (state != kSending && mCommMode.load() != kDuplex) {
        RLogCtrl::makeLog("BluetoothManager : current state is not sending and CommMode is not DUPLEX for onSendOK");
        return;
    }
    mCommState.store(kSent);
    RLogCtrl::makeLog("BluetoothManager : onSendOK");
    // Queued ahead of the progress and answers held back while sending, so the callback hears them
    // in the natural order even when the reader's answer was handled before its acknowledgement.
    callOnSendOK();
    while (auto progress = mRecvProgressQueue.OutQueue()) callOnProgress(*progress);
    const size_t held = mRecvDataQueue.Count();
    if (held == 0) return;
    RLogCtrl::makeLog("onSendOK then D Frames count = %zu", held);
    auto first = mRecvDataQueue.OutQueue();
    // The held answer completes the exchange, so its timer must not fire any more.
    resetExchangeTimer();
    mCommState.store(kOpen);
    RLogCtrl::makeLog("onSendOK then MASTERSLAVE D onReceive...");
    if (first) callOnReceive(*first);
    if (mCommMode.load() == kDuplex) {
        while (auto more = mRecvDataQueue.OutQueue()) callOnReceive(*more);
    } else {
        // A master-slave command has one answer. Further ones are dropped here so that they do not
        // pass for the answer to the next command.
        mRecvDataQueue.EmptyQueue();
    }
}

void BluetoothManager::callbackOnReceive(const Bytes& data) {
    Lock lock(managerLock_);
    RLogCtrl::makeLog("callbackOnReceive...");
    const int32_t state = mCommState.load();
    if (state == kClosed) {
        RLogCtrl::makeLog("BluetoothManager : current state is closed for onReceive");
    } else if (mCommMode.load() == kDuplex || state == kSent) {
        resetExchangeTimer();
        mCommState.store(kOpen);
        RLogCtrl::makeLog("BluetoothManager : onReceive %zu bytes", data.size());
        callOnReceive(data);
    } else if (state == kSending) {
        RLogCtrl::makeLog("BluetoothManager : EnterQueue for onReceive %zu bytes", data.size());
        mRecvDataQueue.EnterQueue(data);
    }
}

void BluetoothManager::callbackOnProgress(const Bytes& data) {
    Lock lock(managerLock_);
    // Follows the same rules as an answer but leaves state and timer alone, so progress does not
    // give the exchange more time.
    const int32_t state = mCommState.load();
    if (state == kClosed) return;
    if (mCommMode.load() == kDuplex || state == kSent) {
        RLogCtrl::makeLog("BluetoothManager : onProgress %zu bytes", data.size());
        callOnProgress(data);
    } else if (state == kSending) {
        mRecvProgressQueue.EnterQueue(data);
    }
}

void BluetoothManager::callbackOnTimeout() {
    Lock lock(managerLock_);
    const int32_t state = mCommState.load();
    // A duplex exchange that runs out of time is not reported. In master-slave mode an overdue
    // cancel is told through onError and an overdue command through onTimeout.
    if (mCommMode.load() != kMasterSlave || state == kClosed) return;
    if (state == kCancelling) {
        mCommState.store(kOpen);
        resetExchangeTimer();
        RLogCtrl::makeLog("BluetoothManager : onError %lld,%s",
                          static_cast<long long>(ReaderResultCode::kCancelTimeout), "cancel timeout.");
        callOnError(ReaderResultCode::kCancelTimeout, "cancel timeout.");
    } else if (state == kSending || state == kSent) {
        mCommState.store(kOpen);
        resetExchangeTimer();
        RLogCtrl::makeLog("BluetoothManager : onTimeout");
        callOnTimeout();
    }
}

void BluetoothManager::callbackOnError(int64_t code, const std::string& message) {
    failExchangeInFlight(code, message);
}

bool BluetoothManager::exchangeInFlight() const {
    const int32_t state = mCommState.load();
    if (state == kClosed) return false;
    // An open duplex link counts as busy even in kOpen, since the reader may speak at any time.
    // The range test relies on the busy states being numbered from kSending to kCancelling.
    return mCommMode.load() == kDuplex || (state >= kSending && state <= kCancelling);
}

// On a duplex link one loss can be noticed several times, by the driver event and by the send
// thread. The first report passes and sets the mark; later ones are swallowed until a new frame is
// taken up or the link is opened again.
bool BluetoothManager::repeatsToldLinkLoss(int64_t code) {
    if (mCommMode.load() != kDuplex) return false;
    if (code != ReaderResultCode::kLinkLost && code != ReaderResultCode::kNotConnected) return false;
    if (linkLossTold_) return true;
    linkLossTold_ = true;
    return false;
}

void BluetoothManager::reportLinkError(int64_t code, const std::string& message) {
    Lock lock(managerLock_);
    if (repeatsToldLinkLoss(code)) return;
    callbackOnError(code, message);
}

// An error that comes when no exchange is under way is dropped. The state becomes kOpen even after
// a lost link, so the next command is accepted and the send thread can try to reconnect for it.
void BluetoothManager::failExchangeInFlight(int64_t code, const std::string& message) {
    Lock lock(managerLock_);
    if (!exchangeInFlight()) return;
    resetExchangeTimer();
    mCommState.store(kOpen);
    RLogCtrl::makeLog("BluetoothManager : onError %lld,%s", static_cast<long long>(code), message.c_str());
    callOnError(code, message);
}

void BluetoothManager::queueCallback(CallBackParams params) {
    // The callback is fixed when the event is queued, so a later exchange with another callback
    // does not receive it. This reads commCallback and the queue, so the caller must hold the
    // manager lock; without either of them the event is dropped.
    params.mCallBack = commCallback;
    if (!params.mCallBack || !mCallBackQueue) return;
    mCallBackQueue->EnterQueue(std::move(params));
}

void BluetoothManager::callOnSendOK() {
    CallBackParams params;
    params.mCallBackFlag = CallBackParams::kSendOK;
    queueCallback(std::move(params));
}

void BluetoothManager::callOnReceive(const Bytes& data) {
    CallBackParams params;
    params.mCallBackFlag = CallBackParams::kReceive;
    params.mData = data;
    queueCallback(std::move(params));
}

void BluetoothManager::callOnProgress(const Bytes& data) {
    CallBackParams params;
    params.mCallBackFlag = CallBackParams::kProgress;
    params.mData = data;
    queueCallback(std::move(params));
}

void BluetoothManager::callOnTimeout() {
    CallBackParams params;
    params.mCallBackFlag = CallBackParams::kTimeout;
    queueCallback(std::move(params));
}

void BluetoothManager::callOnError(int64_t code, const std::string& message) {
    CallBackParams params;
    params.mCallBackFlag = CallBackParams::kError;
    params.mErrCode = code;
    params.mErrMsg = message;
    queueCallback(std::move(params));
}

// Calls the user's callback without holding the manager lock, so a callback may start the next
// exchange. The queue is held by value and stays alive after the manager has replaced its own.
void BluetoothManager::CallBackOnBackground(std::shared_ptr<RQueue<CallBackParams>> queue) {
    const auto placed = linkCore_->join();
    RLogCtrl::makeLog("BluetoothManager : CallBackOnBackground task ready.");
    for (;;) {
        auto params = queue->OutQueue();
        // The end marker is taken in turn like an event, so those queued before it are still
        // delivered.
        if (!params || params->mCallBackFlag == CallBackParams::kEndOfQueue) {
            RLogCtrl::makeLog("BluetoothManager : CallBackOnBackground : params is nil.");
            return;
        }
        if (!params->mCallBack) {
            RLogCtrl::makeLog("BluetoothManager : CallBackOnBackground : params.mCallBack is nil.");
            continue;
        }
        RLogCtrl::makeLog("BluetoothManager : CallBackOnBackground : params [%lld].",
                          static_cast<long long>(params->mCallBackFlag));
        switch (params->mCallBackFlag) {
            case CallBackParams::kSendOK: params->mCallBack->onSendOK(); break;
            case CallBackParams::kProgress: params->mCallBack->onProgress(params->mData); break;
            case CallBackParams::kReceive: params->mCallBack->onReceive(params->mData); break;
            case CallBackParams::kError: params->mCallBack->onError(params->mErrCode, params->mErrMsg); break;
            case CallBackParams::kTimeout: params->mCallBack->onTimeout(); break;
            default:
                RLogCtrl::makeLog("BluetoothManager : CallBackOnBackground : params.mCallBackFlag is unknown.");
                break;
        }
    }
}

}  // namespace pos
