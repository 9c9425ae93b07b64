#include "reader/command/ReaderManager.h"

#include <algorithm>
#include <utility>

#include "core/StringUtil.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/audiojack/AudioJackManager.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "reader/command/ApduResponse.h"
#include "reader/command/KLCommandTable.h"
#include "reader/command/KLLogMask.h"
#include "reader/command/ReaderExchange.h"

namespace pos {

using platform::Bytes;

namespace {

// Channel 0 is the audio-jack link. Its library registers itself only when its code is part
// of the program, and nothing else of the reader facade names it: registering here, when
// the program starts, makes the headset reader searchable and channel 0 answer commands
// wherever the facade is used.
const bool audioJackChannelRegistered = (AudioJackManager::registerChannel(), true);

constexpr const char* kSendFailedText = "数据发送失败";
constexpr const char* kUnparsableText = "解析指令错误";

// "<8e31>": the failing answer in lower-case hex, four bytes to a group, groups split by a blank.
std::string statusCode(const Bytes& answer) {
    std::string text = "<";
    for (size_t i = 0; i < answer.size(); ++i) {
        if (i > 0 && i % 4 == 0) text += ' ';
        text += StringUtil::bytesToHexString(&answer[i], 1);
    }
    return text + ">";
}

std::string openErrorText(int32_t code, int32_t channel) {
    static const char* const bluetooth[] = {"参数无效", "建立蓝牙连接发生错误", "未知错误！", "当前设备不支持蓝牙",
                                            "当前设备未开启蓝牙"};
    static const char* const audio[] = {"初始化播放资源失败", "初始化录音资源失败", "通信失败", "未检测到可通信的设备",
                                        "未知错误！"};
    if (code > -1 || code < -5) return "未知错误！";
    const int index = -code - 1;
    return channel == CommunicationManagerBase::kChannelAudioJack ? audio[index] : bluetooth[index];
}

}  // namespace

std::shared_ptr<ReaderManager> ReaderManager::sharedInstance() {
    static std::shared_ptr<ReaderManager> instance = create();
    return instance;
}

std::shared_ptr<ReaderManager> ReaderManager::create() { return std::shared_ptr<ReaderManager>(new ReaderManager()); }

ReaderManager::ReaderManager() { (void)audioJackChannelRegistered; }

// ---- the command queue ----

void ReaderManager::addCMDToList(int32_t cmd, std::optional<std::vector<CmdParam>> params, SuccessCallback success,
                                 FailedBlock failed) {
    auto command = std::make_shared<CmdObject>();
    command->cmd = cmd;
    if (params && !params->empty()) command->params = std::move(params);
    command->successCBList.push_back(std::move(success));
    command->failedCBList.push_back(std::move(failed));
    bool schedule = false;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        cmdMessList_.push_back(std::move(command));
        if (!isCmdExecute_) {
            isCmdExecute_ = true;
            schedule = true;
        }
    }
    if (schedule) scheduleDispatch();
}

void ReaderManager::scheduleDispatch() {
    std::weak_ptr<ReaderManager> weak = weak_from_this();
    platform::DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock()) self->cmdMessageListExecute();
    });
}

void ReaderManager::cmdMessageListExecute() {
    std::shared_ptr<CmdObject> head;
    uint64_t stamp = 0;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        if (cmdMessList_.empty()) {
            // Stopped or closed after this dispatch was scheduled: nothing to send.
            isCmdExecute_ = false;
            return;
        }
        head = cmdMessList_.front();
        // A second scheduled dispatch finds its head already in flight.
        if (head->stamp != 0) return;
        stamp = ++lastStamp_;
        head->stamp = stamp;
    }
    log_.log("deviceCmds ==== %d", head->cmd);
    const auto frame = KLCommandTable::build(*head);
    // The masked text is made only for a log that writes it.
    if (frame && log_.isEnabled()) log_.log("cmddata ===== %s", KLLogMask::frameText(*frame).c_str());
    const auto manager = CommunicationManagerBase::sharedInstance(deviceChannel());
    int32_t result = -1;
    if (frame && manager)
        result =
            manager->exchangeData(*frame, sendTimeout(), std::make_shared<ReaderExchange>(weak_from_this(), stamp));
    if (result == 0) {
        log_.log("send device CMD %d ... success", head->cmd);
        return;
    }
    log_.log("send device CMD %d ... failed", head->cmd);
    exchangeError(stamp, ReaderResultCode::kSendFailed, kSendFailedText);
}

void ReaderManager::deleteListsFirstObj() {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        if (!cmdMessList_.empty()) cmdMessList_.pop_front();
        if (cmdMessList_.empty())
            isCmdExecute_ = false;
        else
            schedule = true;
    }
    if (schedule) scheduleDispatch();
}

std::shared_ptr<CmdObject> ReaderManager::takeHead(uint64_t stamp) {
    std::lock_guard<std::mutex> guard(queueLock_);
    // A late outcome of an exchange that was stopped, closed or already answered.
    if (stamp == 0 || cmdMessList_.empty() || cmdMessList_.front()->stamp != stamp) return nullptr;
    auto head = std::move(cmdMessList_.front());
    cmdMessList_.pop_front();
    // The queue stays busy until the callbacks ran: a command queued meanwhile waits for them.
    return head;
}

bool ReaderManager::isHead(uint64_t stamp) const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return stamp != 0 && !cmdMessList_.empty() && cmdMessList_.front()->stamp == stamp;
}

void ReaderManager::moveOn() {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        if (cmdMessList_.empty())
            isCmdExecute_ = false;
        else
            schedule = true;  // a head already in flight (queued after a close) is not sent again
    }
    if (schedule) scheduleDispatch();
}

uint64_t ReaderManager::headStamp() const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return cmdMessList_.empty() ? 0 : cmdMessList_.front()->stamp;
}

bool ReaderManager::isCmdExecute() const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return isCmdExecute_;
}

size_t ReaderManager::queuedCommandCount() const {
    std::lock_guard<std::mutex> guard(queueLock_);
    return cmdMessList_.size();
}

// ---- outcomes of an exchange ----

void ReaderManager::exchangeSendOK(uint64_t stamp) {
    if (isHead(stamp)) log_.log("onSendOK");
}

void ReaderManager::exchangeReceive(uint64_t stamp, const Bytes& data) {
    const auto head = takeHead(stamp);
    if (!head) {
        log_.log("onReceive: a late answer of a finished exchange is ignored");
        return;
    }
    const FailedBlock failed = head->failedCBList.empty() ? FailedBlock() : head->failedCBList.front();
    const auto fail = [&failed](const std::string& code, const std::string& message) {
        if (failed) failed(code, message);
    };
    if (data.empty()) {
        fail(std::to_string(ReaderResultCode::kEmptyAnswer), "返回数据为空");
    } else {
        if (log_.isEnabled()) log_.log("onReceive data ===== %s", KLLogMask::answerText(data).c_str());
        const auto response = ApduResponse::initWithData(data);
        if (!response)
            fail(std::to_string(ReaderResultCode::kUnparsableAnswer), kUnparsableText);
        else if (!response->isApduStateSuccess())
            fail(statusCode(data), "报文错误返回，详见报文错误列表！");
        // An answer that cannot reach the caller as a result (its success callback is missing
        // or takes another kind of result) fails like an answer that cannot be parsed.
        else if (!KLCommandTable::deliver(*head, response->getData()))
            fail(std::to_string(ReaderResultCode::kUnparsableAnswer), kUnparsableText);
    }
    moveOn();
}

void ReaderManager::exchangeTimeout(uint64_t stamp) {
    const auto head = takeHead(stamp);
    if (!head) return;
    log_.log("onTimeout");
    if (!head->failedCBList.empty() && head->failedCBList.front())
        head->failedCBList.front()(std::to_string(ReaderResultCode::kAnswerTimeout), "从设备接收数据超时");
    moveOn();
}

void ReaderManager::exchangeError(uint64_t stamp, int64_t code, const std::string& message) {
    const auto head = takeHead(stamp);
    if (!head) {
        log_.log("onError %lld: a late error of a finished exchange is ignored", static_cast<long long>(code));
        return;
    }
    // A link that takes an exchange at once and finds only later that the reader is gone and
    // cannot be reached again reports the refusal it would have returned: the command fails as
    // a refused frame does.
    const bool refused = code == ReaderResultCode::kNotConnected;
    if (!head->failedCBList.empty() && head->failedCBList.front())
        head->failedCBList.front()(std::to_string(refused ? ReaderResultCode::kSendFailed : code),
                                   refused ? std::string(kSendFailedText) : message);
    moveOn();
}

void ReaderManager::onSendOK() { exchangeSendOK(headStamp()); }
void ReaderManager::onReceive(const Bytes& data) { exchangeReceive(headStamp(), data); }
void ReaderManager::onTimeout() { exchangeTimeout(headStamp()); }
void ReaderManager::onError(int64_t code, const std::string& message) { exchangeError(headStamp(), code, message); }
void ReaderManager::onProgress(const Bytes&) {}

// ---- direct operations ----

void ReaderManager::KLA_SwitchLog(int32_t level) {
    if (level < 0 || level > 3) return;
    log_.setEnabled((level & 1) != 0);
    CommunicationManagerBase::switchLog((level & 2) != 0);
}

std::string ReaderManager::KLA_GetLibVersion() const {
    return std::string(kSDKVersion) + "_" + CommunicationManagerBase::getLibVersion();
}

void ReaderManager::KLA_StopAllCmds() {
    // Taken off the queue first, so whatever the cancelled exchange still reports is stale.
    const auto stopped = takeQueuedCommands();
    // Whether an exchange was running, each stopped command hears of the stop below.
    if (const auto manager = CommunicationManagerBase::sharedInstance(deviceChannel())) (void)manager->cancelExchange();
    endCommands(stopped, ReaderResultCode::kCancelled, ReaderResultCode::kStoppedMessage);
}

bool ReaderManager::KLA_IsConnected() {
    const auto manager = CommunicationManagerBase::sharedInstance(deviceChannel());
    return manager && manager->isConnected();
}

// ---- search ----

bool ReaderManager::KLA_SearchDevice(int64_t timeoutMs, SearchOneBlock one, SearchCompleteBlock complete) {
    CommunicationManagerBase::stopSearching();
    {
        std::lock_guard<std::mutex> guard(blockLock_);
        if (deviceArray_) deviceArray_->clear();
        searchOneDeviceBlock_ = std::move(one);
        searchCompleteBlock_ = std::move(complete);
    }
    return CommunicationManagerBase::searchDevices(shared_from_this(), true, true, timeoutMs) == 0;
}

void ReaderManager::KLA_StopSearch() { CommunicationManagerBase::stopSearching(); }

void ReaderManager::discoverOneDevice(const RDeviceInfo& device) {
    SearchOneBlock block;
    {
        std::lock_guard<std::mutex> guard(blockLock_);
        if (!deviceArray_) deviceArray_.emplace();
        deviceArray_->push_back(device);
        block = searchOneDeviceBlock_;
    }
    if (block) block(device);
}

void ReaderManager::discoverComplete() {
    SearchCompleteBlock block;
    std::vector<RDeviceInfo> devices;
    {
        std::lock_guard<std::mutex> guard(blockLock_);
        block = searchCompleteBlock_;
        devices = deviceArray_.value_or(std::vector<RDeviceInfo>{});
    }
    if (block) block(devices);
}

std::vector<RDeviceInfo> ReaderManager::deviceArray() const {
    std::lock_guard<std::mutex> guard(blockLock_);
    return deviceArray_.value_or(std::vector<RDeviceInfo>{});
}

void ReaderManager::setDeviceArray(std::vector<RDeviceInfo> devices) {
    std::lock_guard<std::mutex> guard(blockLock_);
    deviceArray_ = std::move(devices);
}

// ---- open and close ----

void ReaderManager::KLA_OpenDevice(const std::string& identifier, int32_t channel, int32_t mode,
                                   OpenSuccessBlock success, OpenFailedBlock failed) {
    auto self = shared_from_this();
    // Each open answers through the callbacks it was given, even when another open overlaps it.
    platform::DispatchQueue::global()->async([self, identifier, channel, mode, success, failed] {
        if (channel == CommunicationManagerBase::kChannelAudioJack ||
            channel == CommunicationManagerBase::kChannelBluetooth)
            self->deviceChannel_.store(channel);
        const int32_t current = self->deviceChannel();
        const auto manager = CommunicationManagerBase::sharedInstance(current);
        // Without a manager for the channel there is no device to talk to.
        const int32_t result =
            manager ? manager->openDevice(identifier, nullptr, mode == 1 ? 1 : 0) : ReaderResultCode::kOpenUnsupported;
        if (result == ReaderResultCode::kOpened) {
            if (success) success();
        } else if (failed) {
            failed(result, openErrorText(result, current));
        }
    });
}

void ReaderManager::closeResource() {
    if (const auto manager = CommunicationManagerBase::sharedInstance(deviceChannel())) manager->closeResource();
}

std::deque<std::shared_ptr<CmdObject>> ReaderManager::takeQueuedCommands() {
    std::lock_guard<std::mutex> guard(queueLock_);
    isCmdExecute_ = false;
    return std::exchange(cmdMessList_, {});
}

void ReaderManager::endCommands(const std::deque<std::shared_ptr<CmdObject>>& commands, int64_t code,
                                const char* message) {
    const std::string codeText = std::to_string(code);
    for (const auto& command : commands) {
        if (!command->failedCBList.empty() && command->failedCBList.front())
            command->failedCBList.front()(codeText, message);
    }
}

void ReaderManager::KLA_CloseDevice() {
    // Taken off the queue first, so that whatever the link still reports for the exchange it
    // closes is stale: each command closed, in flight or queued, fails here, once.
    const auto closed = takeQueuedCommands();
    closeResource();
    if (const auto manager = CommunicationManagerBase::sharedInstance(deviceChannel())) manager->closeDevice();
    endCommands(closed, ReaderResultCode::kLinkLost, ReaderResultCode::kLinkClosedMessage);
}

void ReaderManager::closeAtEnd() {
    const auto released = takeQueuedCommands();
    CommunicationManagerBase::getBluetoothManagerInstance()->releaseLink();
    endCommands(released, ReaderResultCode::kLinkReleased, ReaderResultCode::kLinkReleasedMessage);
}

// ---- download ----

void ReaderManager::KLA_Download(const std::string& identifier, const std::string& path, DownloadCompleteBlock complete,
                                 DownloadProgressBlock progress, DownloadErrorBlock error) {
    std::optional<RDeviceInfo> device;
    {
        std::lock_guard<std::mutex> guard(blockLock_);
        downloadCompleteBlock_ = std::move(complete);
        downloadProgressBlock_ = std::move(progress);
        downloadErrorBlock_ = error;
        if (deviceArray_) {
            const auto found = std::find_if(deviceArray_->begin(), deviceArray_->end(),
                                            [&](const RDeviceInfo& d) { return d.getIdentifier() == identifier; });
            if (found != deviceArray_->end()) device = *found;
        }
    }
    if (!device) {
        if (error) error(ReaderResultCode::kDownloadUnknownReader);
        return;
    }
    CommunicationManagerBase::download(*device, path, shared_from_this());
}

void ReaderManager::onDownloadComplete() {
    DownloadCompleteBlock block;
    {
        std::lock_guard<std::mutex> guard(blockLock_);
        block = downloadCompleteBlock_;
    }
    if (block) block();
}

void ReaderManager::onDownloadProgress(uint32_t current, uint32_t total) {
    DownloadProgressBlock block;
    {
        std::lock_guard<std::mutex> guard(blockLock_);
        block = downloadProgressBlock_;
    }
    if (block) block(current, total);
}

void ReaderManager::onDownloadError(int32_t code) {
    DownloadErrorBlock block;
    {
        std::lock_guard<std::mutex> guard(blockLock_);
        block = downloadErrorBlock_;
    }
    if (block) block(code);
}

}  // namespace pos
