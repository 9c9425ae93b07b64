/*
 * Chooses how bytes are framed, written and parsed from one atomic value, mPT, which the methods
 * read afresh at each step. An open sets it from the device name, while a direct open may override
 * it with kDirect and start a receive thread. Outgoing bodies pass through PackData and then
 * SendPack; incoming pieces enter at recvData and end in callbackOnReceive or callbackOnError,
 * which check the link state under managerLock_. Besides that lock, parseObj keeps the parsing of
 * pieces in order, compactLock_ guards the compact assembler, and directLock_ guards the direct
 * queue and thread.
 */
#include "reader/bluetooth/BluetoothManagerMultiProtocol.h"

#include "platform/foundation/TextEncoding.h"
#include "reader/bluetooth/BLEDeviceInfo.h"
#include "reader/bluetooth/CompactLinkFrame.h"
#include "reader/bluetooth/LinkFrame.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

using platform::Bytes;

std::shared_ptr<BluetoothManagerMultiProtocol> BluetoothManagerMultiProtocol::sharedInstance() {
    // The pointer lives on the heap and is never deleted, so this reference keeps the manager
    // alive through the static destruction at process exit.
    static auto* instance = new std::shared_ptr<BluetoothManagerMultiProtocol>(create());
    return *instance;
}

std::shared_ptr<BluetoothManagerMultiProtocol> BluetoothManagerMultiProtocol::create(
    std::shared_ptr<platform::VirtualRadio> radio) {
    // The constructor is protected, which std::make_shared cannot reach, hence the plain new.
    std::shared_ptr<BluetoothManagerMultiProtocol> manager(new BluetoothManagerMultiProtocol(std::move(radio)));
    // Started only once the constructor has returned, when virtual calls already reach this
    // class's overrides.
    manager->startSendThread();
    return manager;
}

BluetoothManagerMultiProtocol::BluetoothManagerMultiProtocol(std::shared_ptr<platform::VirtualRadio> radio)
    : BluetoothManager(std::move(radio)) {
    RLogCtrl::makeLog("BluetoothManagerMultiProtocol init...");
    directRecvQueue = std::make_shared<RQueue<DirectPack>>(true);
}

BluetoothManagerMultiProtocol::~BluetoothManagerMultiProtocol() {
    shutdown();
    // The direct thread uses a raw this, and destroying a std::thread that is still joinable
    // terminates the process, so it must be joined before the members go.
    stopDirectThread();
}

// ---- open and protocol choice ----

int32_t BluetoothManagerMultiProtocol::openBluetoothDevice(const std::string& identifier,
                                                           std::shared_ptr<CommunicationCallBack> cb, int32_t mode,
                                                           double perTimeout, int32_t tryCount) {
    const int32_t result = BluetoothManager::openBluetoothDevice(identifier, std::move(cb), mode, perTimeout, tryCount);
    // Comes after the open because the name is read from the driver's device info.
    chooseCommProtocol();
    return result;
}

void BluetoothManagerMultiProtocol::chooseCommProtocol() {
    Lock lock(managerLock_);
    RLogCtrl::makeLog("chooseCommProtocol. FY+ZELQA...");
    const auto device = commDriver_->mDeviceInfo();
    // Without a device the name is empty, which the length test below turns into "keep the present
    // protocol".
    const std::string name = device ? device->name() : std::string();
    // A name shorter than four characters (UTF-16 units, not UTF-8 bytes) says nothing of the protocol.
    if (platform::TextEncoding::utf16Length(name) < 4) return;
    // With a start position of 0, rfind matches only a prefix, and case counts: "FULA-12" selects
    // compact, while "MYFULA" and "fula-12" select standard.
    if (name.rfind("FULA", 0) == 0) {
        RLogCtrl::makeLog("chooseCommProtocol. RUZI");
        mPT.store(kCompact);
    } else {
        RLogCtrl::makeLog("chooseCommProtocol. DEFAULT");
        mPT.store(kStandard);
    }
}

int32_t BluetoothManagerMultiProtocol::openDeviceDirectly(const std::string& identifier,
                                                          std::shared_ptr<CommunicationCallBack> cb, int32_t mode) {
    const int32_t result = openDevice(identifier, std::move(cb), mode);
    // The open closed the link before, and with it any direct receive thread. A reader whose
    // name is too short to choose a protocol leaves the direct mode of an earlier open in
    // place, so the thread is started whenever none runs, or its answers would go unread.
    if (result == 0 && (mPT.load() != kDirect || !directThreadRunning())) InitProtocolForDirectly();
    return result;
}

bool BluetoothManagerMultiProtocol::directThreadRunning() {
    std::lock_guard<std::mutex> guard(directLock_);
    // Stays true from the start of the thread until stopDirectThread takes it out of the member.
    return directThread_.joinable();
}

void BluetoothManagerMultiProtocol::InitProtocolForDirectly() {
    RLogCtrl::makeLog("chooseCommProtocol. DIRECT...");
    // Must come before the lock, since stopDirectThread takes directLock_ itself and the mutex is
    // not recursive. It must also come before the assignment below, because assigning to a
    // joinable std::thread terminates the process.
    stopDirectThread();
    std::lock_guard<std::mutex> guard(directLock_);
    mPT.store(kDirect);
    // A fresh queue ensures that the new thread sees no bytes and no stop mark meant for an
    // earlier one.
    directRecvQueue = std::make_shared<RQueue<DirectPack>>(true);
    // The thread holds its own reference to the queue, so replacing the member later cannot pull
    // the queue away from under it.
    directThread_ = std::thread([this, queue = directRecvQueue] { taskForDirectRecv(queue); });
}

// ---- sending ----

Bytes BluetoothManagerMultiProtocol::PackData(const Bytes* body, char packType) {
    RLogCtrl::makeLog("BluetoothManagerMultiProtocol PackData...");
    switch (mPT.load()) {
        case kDirect:
            return body ? *body : Bytes();
        case kCompact:
            return PackDataFFY(body);
        default:
            return BluetoothManager::PackData(body, packType);
    }
}

Bytes BluetoothManagerMultiProtocol::PackDataFFY(const Bytes* body) {
    // Building the frame and advancing the number form one step under the lock, so two compact
    // frames packed at the same time cannot carry the same number. An empty result uses up no
    // number.
    Lock lock(managerLock_);
    Bytes frame = CompactLinkFrame::build(sendFrameNum, body);
    if (!frame.empty()) ++sendFrameNum;
    return frame;
}

bool BluetoothManagerMultiProtocol::SendPack(const Bytes& frame) {
    RLogCtrl::makeLog("BluetoothManagerMultiProtocol SendPack");
    // Read once, so that one frame is treated by one protocol throughout. Both standard kinds go
    // to the queue and later reach SendDataForTask; compact and direct frames are written on the
    // caller's thread.
    const int32_t protocol = mPT.load();
    if (protocol != kCompact && protocol != kDirect) return SendPackInQueue(frame);
    if (!SendPackDirectly(frame)) return false;
    // These protocols wait for no acknowledgement here, so a successful write alone counts as
    // sent. A failed write returns above without this callback.
    callbackOnSendOK();
    return true;
}

bool BluetoothManagerMultiProtocol::SendDataForTask(const pos::SendPack& pack) {
    switch (mPT.load()) {
        case kStandard:
            return BluetoothManager::SendDataForTask(pack);
        case kStandardWithoutAck:
            // Only data frames go without an acknowledgement; the other types, such as cancel,
            // still take the base class's way.
            if (static_cast<char>(pack.mType) != LinkFrame::kData) return BluetoothManager::SendDataForTask(pack);
            if (writeFrame(pack.mPack)) {
                RLogCtrl::makeLog("SendDataForTask : data send ok");
                callbackOnSendOK();
            }
            return false;
        default:
            // Compact and direct frames are written at once and never queued.
            RLogCtrl::makeLog("MultiProtocol: SendDataForTask-->Wrong Protocol.");
            return false;
    }
}

// ---- receiving ----

void BluetoothManagerMultiProtocol::recvData(const Bytes& data, const std::string& channel) {
    if (channel != kNotifyChannel) {
        RLogCtrl::makeLog("BluetoothManagerMultiProtocol:Invalid Channel uuid...");
        return;
    }
    switch (mPT.load()) {
        case kStandardWithoutAck:
            recvDataWithoutACK(data, channel);
            break;
        case kDirect: {
            // Keeps InitProtocolForDirectly from replacing the queue between reading the pointer
            // and adding the piece.
            std::lock_guard<std::mutex> guard(directLock_);
            directRecvQueue->EnterQueue(DirectPack{DirectPack::kData, data});
            break;
        }
        case kCompact:
            dealData(data, channel);
            break;
        default:
            BluetoothManager::recvData(data, channel);
            break;
    }
}

void BluetoothManagerMultiProtocol::dealData(const Bytes& data, const std::string&) {
    // Held for the whole pass, so pieces arriving on different threads are not mixed and frames
    // are delivered in the order they were completed.
    std::lock_guard<std::mutex> parse(parseObj);
    parseRecvData(data);
    // One piece may complete no frame, one or several, so frames are taken until none is left; the
    // rest of an unfinished one waits for the next piece.
    for (;;) {
        std::optional<Bytes> frame;
        {
            // Released before the callbacks below, so compactLock_ is never held while an answer
            // is delivered.
            std::lock_guard<std::mutex> guard(compactLock_);
            frame = compactAssembler_.takeFrame();
        }
        if (!frame) break;
        resetExchangeTimer();
        if (auto body = parseFullData(*frame))
            callbackOnReceive(*body);
        else
            RLogCtrl::makeLog("BluetoothManagerMultiProtocol : parseFullData return nil.");
    }
}

// The standard receiver without acknowledgements: every data frame is delivered.
void BluetoothManagerMultiProtocol::recvDataWithoutACK(const Bytes& data, const std::string&) {
    std::lock_guard<std::mutex> parse(parseObj);
    // Named with its class to bypass the override here, which would choose by mPT again and could
    // pick the compact assembler if the protocol changed meanwhile.
    BluetoothManager::parseRecvData(data);
    for (;;) {
        std::optional<Bytes> frame;
        {
            std::lock_guard<std::mutex> guard(assemblerLock_);
            frame = assembler_.takeFrame();
        }
        if (!frame) break;
        const char type = LinkFrame::typeOf(*frame);
        const uint16_t number = LinkFrame::numberOf(*frame);
        const auto body = BluetoothManager::parseFullData(*frame);
        if (!body) {
            RLogCtrl::makeLog("BluetoothManager : parseFullData return nil.");
            // A frame that does not parse triggers neither a callback nor a signal to the sender.
            continue;
        }
        // Only a NAK changes this. A cancel frame numbered 7, for instance, first raises error 12
        // and then calls signalSender(kAckFrame, kCancel, 7).
        int32_t flag = kAckFrame;
        switch (type) {
            case LinkFrame::kData:
                callbackOnReceive(*body);
                break;
            case LinkFrame::kCancel:
                callbackOnError(12, "cancel success.");
                break;
            case LinkFrame::kProgress:
                callbackOnProgress(*body);
                break;
            case LinkFrame::kNak:
                flag = kAckNegative;
                break;
            default:
                break;
        }
        signalSender(flag, type, number);
    }
}

void BluetoothManagerMultiProtocol::parseRecvData(const Bytes& piece) {
    if (mPT.load() != kCompact) {
        BluetoothManager::parseRecvData(piece);
        return;
    }
    // Fetched before compactLock_ is taken, so the base class is not called with that lock held.
    const double interval = getBytesIntervalTimeout();
    std::lock_guard<std::mutex> guard(compactLock_);
    compactAssembler_.parseRecvData(piece, interval);
}

std::optional<Bytes> BluetoothManagerMultiProtocol::parseFullData(const Bytes& frame) {
    if (mPT.load() != kCompact) return BluetoothManager::parseFullData(frame);
    return CompactLinkFrame::parseFull(frame);
}

// Every byte that arrives until the line has been silent for kDirectAnswerGap is one answer.
void BluetoothManagerMultiProtocol::taskForDirectRecv(std::shared_ptr<RQueue<DirectPack>> queue) {
    Bytes buffer;
    buffer.reserve(8192);
    // A long wait applies while the buffer is empty and a short one once an answer has begun. For
    // pieces of 20 and 5 bytes, the first sets the wait to 0.001, the second extends the buffer to
    // 25, and the next empty wait delivers all 25 together and restores the long wait.
    double wait = kDirectIdleWait;
    for (;;) {
        auto pack = queue->OutQueue(wait);
        // A stop ends the loop at once; bytes gathered but not yet delivered are dropped.
        if (pack && pack->DT == DirectPack::kStop) {
            RLogCtrl::makeLog("taskForDirectRecv exit...");
            return;
        }
        if (pack) {
            if (pack->DATA.empty()) RLogCtrl::makeLog("???taskForDirectRecv data is nil???...");
            buffer.insert(buffer.end(), pack->DATA.begin(), pack->DATA.end());
            wait = kDirectAnswerGap;
            continue;
        }
        RLogCtrl::makeLog("taskForDirectRecv OutQueue = nil");
        if (!buffer.empty()) {
            callbackOnReceive(buffer);
            buffer.clear();
        }
        wait = kDirectIdleWait;
    }
}

// Does nothing when no thread runs, so repeated calls are harmless. It must not be called on the
// direct thread itself, as a thread cannot join itself.
void BluetoothManagerMultiProtocol::stopDirectThread() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(directLock_);
        if (!directThread_.joinable()) return;
        directRecvQueue->EnterQueue(DirectPack{DirectPack::kStop, {}});
        // Moving the thread out under the lock lets just one of two concurrent callers join it;
        // the other finds the member no longer joinable.
        thread.swap(directThread_);
    }
    // Joined with no lock held: the thread's last answer may be waiting for the manager lock.
    thread.join();
    RLogCtrl::makeLog("BluetoothManagerMultiProtocol : closeBluetoothResource ok.");
}

// ---- events by link state ----

void BluetoothManagerMultiProtocol::callbackOnReceive(const Bytes& data) {
    const int32_t protocol = mPT.load();
    // Standard frames keep an answer that overtakes the send thread's acknowledgement, as the
    // standard manager does; dropping it would lose the answer.
    if (protocol == kStandard || protocol == kStandardWithoutAck) {
        BluetoothManager::callbackOnReceive(data);
        return;
    }
    Lock lock(managerLock_);
    const int32_t state = mCommState.load();
    if (state == kClosed) return;
    // Outside duplex mode an answer is accepted only while one is awaited. The first one in kSent
    // sets kOpen, so a second one for the same exchange is dropped.
    if (mCommMode.load() == kDuplex || state == kSent || state == kCancelling) {
        resetExchangeTimer();
        mCommState.store(kOpen);
        callOnReceive(data);
    }
}

void BluetoothManagerMultiProtocol::callbackOnError(int64_t code, const std::string& message) {
    Lock lock(managerLock_);
    const int32_t state = mCommState.load();
    if (state == kClosed) return;
    // Code 12 counts only while a cancel is pending. Other codes pass in duplex mode or, in
    // master-slave mode, from kSending to kCancelling, a range test that relies on the order of
    // the state values. Codes 20 and 21 pass in any state but kClosed: in master-slave mode at
    // kOpen, 13 is dropped and 20 delivered.
    bool deliver;
    if (code == 12)
        deliver = state == kCancelling;
    else
        deliver = (mCommMode.load() == kMasterSlave && state >= kSending && state <= kCancelling) ||
                  mCommMode.load() == kDuplex || code == 20 || code == 21;
    if (!deliver) return;
    resetExchangeTimer();
    mCommState.store(kOpen);
    callOnError(code, message);
}

bool BluetoothManagerMultiProtocol::reConnect(bool force) {
    RLogCtrl::makeLog("BluetoothMultiProtocol reConnect:%d", force ? 1 : 0);
    return BluetoothManager::reConnect(force);
}

void BluetoothManagerMultiProtocol::closeBluetoothResource(bool withExit) {
    BluetoothManager::closeBluetoothResource(withExit);
    {
        std::lock_guard<std::mutex> guard(compactLock_);
        // Drops a half-received frame, so that the first bytes of the next link are not appended
        // to it.
        compactAssembler_.resetRecvParamers();
    }
    // Only the thread ends; mPT stays kDirect, which is why openDeviceDirectly also asks whether a
    // thread runs.
    if (mPT.load() == kDirect) stopDirectThread();
}

}  // namespace pos
