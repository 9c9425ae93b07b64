/*
 * Talks to a device over the headset jack: a message is packed into frames and played as sound
 * through CMD2WAV, and WAV2CMD listens for the answers. Both report to CtrlHandler, which acts by
 * mCurrentState. Apart from the boot message, messages pass through mSendFramesQueue to one send
 * thread, which plays a data message frame by frame and waits for a verdict on each. mMonitor lets
 * one public operation run at a time, mSendingLock guards the link's state and mACKCondition the
 * verdict; where both are needed, mSendingLock is taken first. Callbacks run on a serial queue,
 * away from these locks.
 */
#include "reader/audiojack/AudioJackManager.h"

#include <thread>
#include <utility>

#include "platform/audio/AudioSession.h"
#include "platform/audio/MusicPlayerController.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/Thread.h"
#include "reader/audiojack/CF2FSetting.h"
#include "reader/audiojack/CommResult.h"
#include "reader/audiojack/FrameUtil.h"
#include "reader/audiojack/SlicedWait.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/bluetooth/ReaderResultCode.h"

namespace pos {

namespace {
// Codes that reach the callback's onError through deliverError. kTimeoutCode is also the value
// onFailure tests for as rs == 5, and kGeneralFailure stands in where no more exact code is known.
constexpr int32_t kNoDeviceCode = 14;
constexpr int32_t kGeneralFailure = 8;
constexpr int32_t kPlaybackFailure = 9;
constexpr int32_t kTimeoutCode = 5;

// Channel 0 answers as soon as this library is linked in.
const bool channelRegistered = (AudioJackManager::registerChannel(), true);
}  // namespace

std::shared_ptr<AudioJackManager> AudioJackManager::sharedInstance() {
    // Never destroyed: its send thread and queues may still run while the process exits.
    static std::mutex* classMonitor = new std::mutex();
    // A function static is initialized once even under concurrent first calls; the manager itself
    // is then built under the lock, by the first caller to find the pointer empty.
    static auto* instance = new std::shared_ptr<AudioJackManager>();
    std::lock_guard<std::mutex> guard(*classMonitor);
    if (!*instance) {
        instance->reset(new AudioJackManager(std::make_unique<CF2FSetting>()));
        RLogCtrl::makeLog("OverseasDriverVersion:%s", getLibVersion().c_str());
    }
    return *instance;
}

// Runs during static initialization, through channelRegistered. It hands over two functions and no
// object, so the manager, with its queue and settings, is built when the first of them is called.
void AudioJackManager::registerChannel() {
    (void)channelRegistered;
    registerAudioJackChannel([]() -> std::shared_ptr<CommunicationManagerBase> { return sharedInstance(); },
                             [] { return hasHeadset(); });
}

// Decides by the name of the current audio route. A failed query and an empty route both count as
// no headset. The match is a case-sensitive substring search, so "HeadphonesAndMicrophone" and
// "HeadsetInOut" pass and "Speaker" does not.
bool AudioJackManager::hasHeadset() {
    std::string route;
    if (platform::AudioSession::sharedInstance().getCurrentRoute(route) != 0) return false;
    if (route.empty()) {
        RLogCtrl::makeLog("AudioRoute: SILENT, do nothing!");
        return false;
    }
    RLogCtrl::makeLog("AudioRoute: %s", route.c_str());
    return route.find("Headphone") != std::string::npos || route.find("Headset") != std::string::npos;
}

AudioJackManager::AudioJackManager(std::unique_ptr<CSetting> setting)
    : mCallBackProcessQueue(platform::DispatchQueue::serial(kCallbackQueueLabel)), mSetting(std::move(setting)) {}

AudioJackManager::~AudioJackManager() = default;

// The lock is recursive, so this can also be called by a thread that already holds it.
int32_t AudioJackManager::currentState() {
    std::lock_guard<std::recursive_mutex> lock(mSendingLock);
    return mCurrentState;
}

// True only once the device has answered the boot, and still true while closeDevice waits for the
// shutdown answer; releaseResource clears it.
bool AudioJackManager::isOpen() {
    std::lock_guard<std::recursive_mutex> lock(mSendingLock);
    return mOpenState == 1;
}

// Holds a value from the start of an open until releaseResource puts the volume back; empty
// otherwise.
std::optional<float> AudioJackManager::keptSystemVolume() {
    std::lock_guard<std::recursive_mutex> lock(mSendingLock);
    return mSystemVolume;
}

// ---- open ----

int32_t AudioJackManager::openDevice(const std::string& identifier, int64_t timeoutMs) {
    // A nonzero result of the base class ends the open before any audio is touched. The timeout is
    // turned from milliseconds into seconds without rounding to whole ones: 2500 becomes 2.5.
    const int32_t base = CommunicationManagerBase::openDevice(identifier, timeoutMs);
    if (base != 0) return base;
    return openAudioJackDevice(static_cast<double>(timeoutMs) / 1000.0);
}

int32_t AudioJackManager::openDevice(const std::string& identifier) {
    const int32_t base = CommunicationManagerBase::openDevice(identifier);
    if (base != 0) return base;
    return openAudioJackDevice(kDefaultOpenSeconds);
}

int32_t AudioJackManager::openDevice() { return openAudioJackDevice(kDefaultOpenSeconds); }

// Blocks until the device answers the boot or the time is up. Returns 0 when open, -4 without a
// headset, -1 if playback cannot start or the boot cannot be played, -2 if reception cannot start,
// and -3 if no good answer came though the headset is still there. Each failure after the send
// task is launched goes through releaseResource, so no thread or changed volume is left behind.
int32_t AudioJackManager::openAudioJackDevice(double seconds) {
    std::lock_guard<std::recursive_mutex> monitorGuard(mMonitor);
    SendingGuard sending(mSendingLock);
    if (!hasHeadset()) return -4;
    // Opening an open link drops the old one first. This must come before saveSystemVolume: the
    // release restores the user's volume, and saving earlier would keep the level set for sending
    // as if it were the user's.
    if (mOpenState) releaseResource();
    saveSystemVolume();
    launchSendTask();
    RLogCtrl::makeLog("opening device");
    FrameUtil::init(mSetting->GetMaxFrameLength(), 0, 0, 1);
    // CtrlHandler chooses its action by this state, so it is set before playback and reception
    // start and can report anything.
    mCurrentState = STATE_BOOT;
    mSendingState = true;
    mBootCount = 0;

    // The handler captures this as a plain pointer and is given to both halves; releaseResource
    // stops and destroys them.
    const auto handler = [this](int32_t rs, std::shared_ptr<CommData> data) { CtrlHandler(rs, std::move(data)); };
    mCurrentCmd2wav = std::make_unique<CMD2WAV>();
    mCurrentCmd2wav->SetDelegate(this, handler);
    if (mCurrentCmd2wav->StartSend() != 0) {
        releaseResource();
        return -1;
    }
    mCurrentWav2cmd = std::make_unique<WAV2CMD>();
    mCurrentWav2cmd->SetDelegate(this, handler);
    if (mCurrentWav2cmd->StartRecv() != 0) {
        releaseResource();
        return -2;
    }
    mBootSuccess = false;
    // The flag goes up before the boot is played, so an answer that comes at once still wakes us.
    mBootCondition.lock();
    // The flag is shared with closeDevice. That works because both hold mMonitor while they wait,
    // so there is one waiter at a time.
    mWaitFlag = true;
    mBootCondition.unlock();
    if (!bootdevice()) {
        // The boot signal never reached the output: the playback resource does not work.
        releaseResource();
        return -1;
    }
    // CtrlHandler needs this lock to process the boot answer; keeping it through the wait would
    // make every open run into its timeout. mMonitor stays held, so no other operation starts
    // meanwhile.
    sending.unlock();

    waitWhileFlagged(mBootCondition, seconds);

    sending.lock();
    // The wait returns alike for success, a final failure and a timeout; mBootSuccess, written
    // under the sending lock, tells them apart.
    if (mBootSuccess) {
        RLogCtrl::makeLog("AudioJackManager openDevice get retValue true");
        mOpenState = 1;
        mSendingState = false;
        mCurrentState = STATE_IDLE;
        return 0;
    }
    RLogCtrl::makeLog("AudioJackManager openDevice get retValue false");
    releaseResource();
    return hasHeadset() ? -3 : -4;
}

bool AudioJackManager::bootdevice() {
    return Launchdevice(1, static_cast<int16_t>(mSetting->GetSendBaudRate()),
                        static_cast<int16_t>(mSetting->GetRecvBaudRate()), static_cast<int16_t>(mSetting->GetVoltage()),
                        static_cast<int16_t>(mSetting->GetMaxFrameLength()), kControlTimeoutMs);
}

// Builds the boot message and plays it directly, past the send queue. Each 16-bit value goes out
// high byte first: 300 is 0x012C and becomes 0x01, 0x2C. The conversion to unsigned keeps a
// negative value's sign out of the shift. The result says whether the frame was played, not
// whether the device answered.
bool AudioJackManager::Launchdevice(int16_t, int16_t sendBaudRate, int16_t recvBaudRate, int16_t voltage,
                                    int16_t maxFrameLength, int64_t timeoutMs) {
    const auto high = [](int16_t value) { return static_cast<uint8_t>((static_cast<uint16_t>(value) >> 8) & 0xFF); };
    const auto low = [](int16_t value) { return static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF); };
    CommData message(CommData::kBoot, {0x00, high(sendBaudRate), low(sendBaudRate), high(recvBaudRate),
                                       low(recvBaudRate), high(voltage), low(voltage), 0x01, high(maxFrameLength),
                                       low(maxFrameLength)});
    setSendVolume(mSetting->GetVolume());
    const auto frames = FrameUtil::PackAudioJackFrame(message);
    // Parsing starts before the sound is played, so that a quick answer is not missed. Retries
    // depend on this too, since the handler stops reception before it boots again.
    if (mCurrentWav2cmd) mCurrentWav2cmd->StartParse();
    // Only the first frame is played, and a message that could not be packed counts as not played.
    const bool played = frames && LaunchData(frames->front().toByteArray(), true);
    if (mCurrentWav2cmd) mCurrentWav2cmd->SetTimeout(timeoutMs);
    return played;
}

// Without a player, before an open or after a release, this reports failure instead of playing.
bool AudioJackManager::LaunchData(const platform::Bytes& frame, bool) {
    return mCurrentCmd2wav && mCurrentCmd2wav->LaunchF2FDevice(frame) == 0;
}

bool AudioJackManager::TransportData(const platform::Bytes& frame, bool) {
    return mCurrentCmd2wav && mCurrentCmd2wav->TransportF2FData(frame) == 0;
}

// ---- exchange, cancel, close ----

int32_t AudioJackManager::exchangeData(const platform::Bytes& data, int64_t timeoutMs,
                                       std::shared_ptr<CommunicationCallBack> cb) {
    // Returns as soon as the message is queued; 0 means accepted, and the outcome comes through
    // the callback. A nonzero result means cb was not stored here and will not be called for this
    // request: -2 when not open, -1 while another exchange runs, -4 without a headset.
    std::lock_guard<std::recursive_mutex> monitorGuard(mMonitor);
    const int32_t base = CommunicationManagerBase::exchangeData(data, timeoutMs, cb);
    if (base != 0) return base;
    SendingGuard sending(mSendingLock);
    if (!mOpenState) {
        RLogCtrl::makeLog("device isn't open");
        return -2;
    }
    if (mSendingState) {
        RLogCtrl::makeLog("device is exchanging...");
        return -1;
    }
    if (!hasHeadset()) {
        RLogCtrl::makeLog("No device detected.");
        return -4;
    }
    {
        // Stored before the message is queued, so that the send thread and the handler find the
        // callback however soon they finish.
        std::lock_guard<std::mutex> guard(mCallBackLock);
        mCallBack = cb;
    }
    mCurrentState = STATE_SEND;
    mSendingState = true;
    // Failed receptions of an earlier answer do not count against this one.
    repeatCount = 0;
    platform::Bytes bytes;
    bytes.reserve(512);
    bytes.insert(bytes.end(), data.begin(), data.end());
    exchangeDataWithTimeout(std::make_shared<CommData>(CommData::kData, std::move(bytes)), timeoutMs);
    return 0;
}

// Gives up the running message and sends a cancel command without waiting for the answer. The
// callback of the exchange is left in place, and the state machine reports the outcome of the
// cancel to it. Returns -2 when not open, -3 if a cancel is already under way and -4 without a
// headset.
int32_t AudioJackManager::cancelExchange() {
    std::lock_guard<std::recursive_mutex> monitorGuard(mMonitor);
    const int32_t base = CommunicationManagerBase::cancelExchange();
    if (base != 0) return base;
    SendingGuard sending(mSendingLock);
    if (!mOpenState) return -2;
    if (mCurrentState == STATE_CANCEL) return -3;
    if (!hasHeadset()) return -4;
    // Must come before the cancel command is queued, because it empties the queue and would remove
    // the command as well.
    stopSending();
    mCancelCount = 0;
    mCurrentState = STATE_CANCEL;
    mSendingState = true;
    exchangeDataWithTimeout(std::make_shared<CommData>(CommData::kCancel), kControlTimeoutMs);
    mSendingState = false;
    return 0;
}

// Asks the device to shut down and waits up to kDefaultOpenSeconds for its answer, then releases
// the link whatever came of it. Without a headset nobody could answer, so the command and the wait
// are left out.
void AudioJackManager::closeDevice() {
    std::lock_guard<std::recursive_mutex> monitorGuard(mMonitor);
    CommunicationManagerBase::closeDevice();
    SendingGuard sending(mSendingLock);
    if (!mOpenState) return;
    if (hasHeadset()) {
        mCurrentState = STATE_SHUTDOWN;
        mSendingState = true;
        mShutDownCount = 0;
        RLogCtrl::makeLog("Sending close COMMAND");
        // Raised before the command is queued; an answer arriving ahead of the wait then clears
        // the flag, and the wait ends at once instead of running its full time.
        mShutDownCondition.lock();
        mWaitFlag = true;
        mShutDownCondition.unlock();
        exchangeDataWithTimeout(std::make_shared<CommData>(CommData::kShutDown), kControlTimeoutMs);
        // The handler must be able to take this lock to process the answer that ends the wait.
        sending.unlock();
        waitWhileFlagged(mShutDownCondition, kDefaultOpenSeconds);
        sending.lock();
    }
    releaseResource();
}

// Drops the link without telling the device, unlike closeDevice.
void AudioJackManager::closeResource() {
    std::lock_guard<std::recursive_mutex> monitorGuard(mMonitor);
    CommunicationManagerBase::closeResource();
    closeAudioResource();
}

void AudioJackManager::closeAudioResource() {
    SendingGuard sending(mSendingLock);
    releaseResource();
}

// Waits until wake clears the flag or the deadline passes. The loop on the flag absorbs wakeups
// without cause, and the second look at it keeps an answer that came just at the deadline from
// being logged as a timeout. The caller raises the flag and gives up mSendingLock beforehand.
void AudioJackManager::waitWhileFlagged(platform::Condition& condition, double seconds) {
    condition.lock();
    const platform::TimePoint deadline = waitDeadline(seconds);
    while (mWaitFlag) {
        if (!waitSliced(condition, deadline) && mWaitFlag) {
            RLogCtrl::makeLog("===Error lockdead...OWN_WAIT timeout===");
            break;
        }
    }
    condition.unlock();
}

// Reception is made ready before the message is queued, since the send thread may play it at once.
void AudioJackManager::exchangeDataWithTimeout(std::shared_ptr<CommData> message, int64_t timeoutMs) {
    if (mCurrentWav2cmd) {
        mCurrentWav2cmd->StartParse();
        mCurrentWav2cmd->SetTimeout(timeoutMs);
    }
    mSendFramesQueue.EnterQueue(std::move(message));
}

// Called with mSendingLock held. Can be repeated: halves already gone are skipped, the callback is
// taken once and the volume is restored once.
void AudioJackManager::releaseResource() {
    stopSending();
    // The send task uses mCurrentCmd2wav without holding mSendingLock. It must therefore have
    // ended before the player is destroyed below, or it would play through a deleted object.
    cancelSendTask();
    if (mCurrentCmd2wav) {
        RLogCtrl::makeLog("AudioJackManager closeAudioResource");
        mCurrentCmd2wav->StopSend();
        RLogCtrl::makeLog("delete mCurrentCmd2wav");
        mCurrentCmd2wav.reset();
    }
    if (mCurrentWav2cmd) {
        RLogCtrl::makeLog("delete mCurrentWav2cmd");
        mCurrentWav2cmd->StopRecv();
        mCurrentWav2cmd.reset();
    }
    mOpenState = 0;
    mSendingState = false;
    mCurrentState = STATE_CLOSED;
    // An exchange cut off by the release (a close, or an open of the link again) fails, once:
    // its callback is taken, so nothing of the closed link reaches it afterwards.
    deliver(takeCallBack(), [](CommunicationCallBack& cb) {
        cb.onError(ReaderResultCode::kLinkLost, ReaderResultCode::kLinkClosedMessage);
    });
    restoreSystemVolume();
}

// Makes the link ready for the next exchange. The link stays open and the callback stays stored;
// callers take it separately. Needs mSendingLock.
void AudioJackManager::resetSendVar() {
    mSendingState = false;
    mCurrentState = STATE_IDLE;
}

// ---- send task ----

void AudioJackManager::launchSendTask() {
    // cancelSendTask leaves the queue interrupted and the flag set; unless both are cleared, a new
    // task would end before it sent anything.
    mSendFramesQueue.ClearInterrupt();
    mSendTaskCancelled = false;
    {
        std::lock_guard<platform::Condition> alive(mSendTaskProtectLock);
        // Counted here and not in the thread, so that a cancel right after the launch already
        // waits for it. The thread is detached, and this count takes the place of a join.
        ++mSendTasksAlive;
    }
    std::thread([this] {
        platform::Thread::beginCurrent("audiojack.send");
        SendFramesTask();
    }).detach();
}

// Abandons the message being sent and those queued, but keeps the send task alive for later ones.
// The task holds mACKCondition except while it waits or reports a failure, so this call may have
// to wait for a frame's playback call to return.
void AudioJackManager::stopSending() {
    std::lock_guard<platform::Condition> ack(mACKCondition);
    mACKWaitFlag = kAbandon;
    mSendFramesQueue.EmptyQueue();
    RLogCtrl::makeLog("ACK_SIGNAL");
    mACKCondition.broadcast();
}

// Ends the send task and waits for it. The flag stops a task between frames, the verdict one
// waiting for an acknowledgement, and the interrupt one waiting for a message. The caller may hold
// mSendingLock, which is why failDataMessage never blocks on that lock.
void AudioJackManager::cancelSendTask() {
    {
        std::lock_guard<platform::Condition> ack(mACKCondition);
        mSendTaskCancelled = true;
        mACKWaitFlag = kAbandon;
        mSendFramesQueue.EmptyQueue();
        mSendFramesQueue.Interrupt();
        RLogCtrl::makeLog("ACK_SIGNAL");
        mACKCondition.broadcast();
    }
    // Returns once the task has ended, also one whose thread had not yet begun: that one
    // finds itself cancelled, or its first take interrupted, and ends at once.
    std::lock_guard<platform::Condition> alive(mSendTaskProtectLock);
    while (mSendTasksAlive > 0) mSendTaskProtectLock.wait();
}

void AudioJackManager::SendFramesTask() {
    // The destructor lowers the count on every way out of the task, and wakes cancelSendTask.
    struct Ended {
        AudioJackManager& manager;
        ~Ended() {
            std::lock_guard<platform::Condition> alive(manager.mSendTaskProtectLock);
            --manager.mSendTasksAlive;
            manager.mSendTaskProtectLock.broadcast();
        }
    } ended{*this};
    for (;;) {
        if (mSendTaskCancelled.load()) return;
        RLogCtrl::makeLog("SendFramesTask : ready wait frame queue");
        std::optional<std::shared_ptr<CommData>> next = mSendFramesQueue.OutQueue();
        // The second look at the flag stops a message that was taken from the queue just as the
        // task was cancelled.
        if (!next || mSendTaskCancelled.load()) return;
        // onSendOK of a data message comes from the state machine when the reader's last
        // acknowledgement arrives, ahead of anything the reader answers. Each message counts
        // as running work for the program's end; once its gate has closed none is sent.
        std::function<void()> send = [&] { sendMessage(**next); };
        platform::ProcessExit::runWork(send, false);
    }
}

// Plays one message. Control messages are played once with no wait; each data frame must be
// acknowledged before the next is played. True is returned only for a data message whose last
// frame was acknowledged.
bool AudioJackManager::sendMessage(const CommData& message) {
    // Set again for each message, as the volume may have been changed since the last one.
    setSendVolume(mSetting->GetVolume());
    const auto frames = FrameUtil::PackAudioJackFrame(message);
    if (!frames) return false;
    const bool data = message.commtype == CommData::kData;
    if (!data && frames->size() >= 2) {
        // Control messages carry no data; a longer one is dropped rather than half sent.
        RLogCtrl::makeLog("error : COMMAND/NAK but there are 2 or more subframes.");
        return false;
    }
    // Held through playback and released while waiting. A verdict that arrives during playback
    // thus has to wait until kWaiting is set and the wait has begun, and cannot be overwritten.
    std::unique_lock<platform::Condition> ack(mACKCondition);
    mIsSendOver = false;
    mLastErrorCode = 0;
    mSendFrameNum = static_cast<int64_t>(frames->size());
    if (data) RLogCtrl::makeLog("ready send data");
    for (const CommFrame& frame : *frames) {
        // Now the number of frames after this one: for three frames it is 2, 1, 0.
        // acknowledgeFrame takes 0 to mean that the last frame is out.
        --mSendFrameNum;
        // Counted anew for each frame. With 3 resends a frame is played at most four times: the
        // check for 0 comes before the decrement, so the fourth failure ends the message.
        int resends = 3;
        for (;;) {
            if (mSendTaskCancelled.load()) return false;
            const bool headset = hasHeadset();
            // A missing headset fails a data message at once; control messages are still played,
            // and their failure shows up as a missing answer.
            if (!headset && data) {
                failDataMessage(ack, kNoDeviceCode);
                return false;
            }
            mACKWaitFlag = kWaiting;
            const bool played = TransportData(frame.toByteArray(), true);
            if (!data) {
                RLogCtrl::makeLog("send non-data %d %c", message.commtype, static_cast<char>(message.commtype));
                break;
            }
            if (!played) {
                failDataMessage(ack, kPlaybackFailure);
                return false;
            }
            RLogCtrl::makeLog("send data");
            const platform::TimePoint deadline = waitDeadline(kAckWaitSeconds);
            // A timeout is turned into a resend verdict, so silence and a refusal share the path
            // below. The flag is checked again after a failed wait so that a verdict given at the
            // last moment wins.
            while (mACKWaitFlag == kWaiting) {
                if (!waitSliced(mACKCondition, deadline) && mACKWaitFlag == kWaiting) {
                    RLogCtrl::makeLog("frame task wait ACK timeout");
                    mACKWaitFlag = kResend;
                    mLastErrorCode = kTimeoutCode;
                }
            }
            if (mACKWaitFlag == kAcknowledged) {
                RLogCtrl::makeLog("frame task SIGNAL");
                break;
            }
            // Nothing is reported here: whoever abandoned the message, be it a timeout, a cancel
            // or a release, sees to the callback itself. Reporting here too could use up the
            // callback first.
            if (mACKWaitFlag == kAbandon) return false;
            if (resends == 0) {
                RLogCtrl::makeLog("frame task resend more times...error");
                // Reports the last error recorded for this message, such as a timeout. It is
                // cleared once per message, not per frame.
                failDataMessage(ack, mLastErrorCode != 0 ? mLastErrorCode : kGeneralFailure);
                return false;
            }
            RLogCtrl::makeLog("send frame task RESEND!!! = %d - bSend = %d", resends, headset ? 1 : 0);
            --resends;
        }
    }
    return data && mIsSendOver;
}

// The data message failed: back to idle and report the failure of this message.
void AudioJackManager::failDataMessage(std::unique_lock<platform::Condition>& ack, int32_t code) {
    // Handlers take mSendingLock first and mACKCondition second. Keeping this one while asking for
    // the other would be the reverse order and could deadlock.
    ack.unlock();
    // A releaser may hold the sending lock while it waits for this task to end: give way to it.
    bool locked = false;
    // Tries the lock every 2 ms instead of blocking on it. If the task is cancelled meanwhile,
    // nothing is reported from here, because releaseResource fails the exchange with its own
    // error.
    while (!mSendTaskCancelled.load()) {
        if (mSendingLock.try_lock()) {
            locked = true;
            break;
        }
        std::lock_guard<platform::Condition> pause(mGiveWay);
        mGiveWay.waitFor(platform::milliseconds(2));
    }
    if (locked) {
        stopReception();
        resetSendVar();
        setProcessing(1);
        // Taken while the lock is still held, so that an exchange started right after the unlock
        // cannot have its callback taken in place of this one.
        const auto target = takeCallBack();
        mSendingLock.unlock();
        deliverError(target, code);
    }
    ack.lock();
}

// ---- the state machine ----

void AudioJackManager::CtrlHandler(int32_t rs, std::shared_ptr<CommData> data) {
    SendingGuard lock(mSendingLock);
    RLogCtrl::makeLog("F2FManager::CtrlHandler rs = %d", rs);
    RLogCtrl::makeLog(rs == 0 ? "SUCCESS" : "FAIL");
    if (rs == 0 && data)
        onFrame(lock, data);
    else
        onFailure(lock, rs == 0 ? kGeneralFailure : rs, data);
}

// Handles a frame that was received intact. What a frame means depends on the state: an
// acknowledgement moves a sent message on, but is ignored once the answer is awaited.
void AudioJackManager::onFrame(SendingGuard& lock, const std::shared_ptr<CommData>& data) {
    const int32_t type = data->commtype;
    switch (mCurrentState) {
        case STATE_IDLE:
            resetSendVar();
            return;
        case STATE_SEND:
            FrameUtil::resetRecvDataFlag();
            setProcessing(0);
            if (type == CommData::kAck) {
                RLogCtrl::makeLog("Recv Command OK");
                if (!data->isFrameOver) return;
                // False while frames remain: of two frames, the first acknowledgement only lets
                // the send thread go on, and the second moves the state to STATE_RECV.
                if (!acknowledgeFrame()) return;
                mCurrentState = STATE_RECV;
                if (!mCurrentCmd2wav || !mCurrentWav2cmd) {
                    resetSendVar();
                    stopReception();
                    report(lock, kGeneralFailure);
                    return;
                }
                // Queued from here, the reader's progress and answer cannot overtake it.
                const auto target = heldCallBack();
                lock.unlock();
                deliver(target, [](CommunicationCallBack& cb) { cb.onSendOK(); });
            } else if (type == CommData::kNak) {
                // The send thread plays the frame again, and reports this code if its resends run
                // out.
                signalAck(kResend, kGeneralFailure);
            } else if (type == CommData::kData || type == CommData::kProgress) {
                // The reader answers already: its last acknowledgement was lost on the way.
                {
                    std::lock_guard<platform::Condition> ack(mACKCondition);
                    // With frames still unsent this cannot be the answer to the whole message, so
                    // it is ignored.
                    if (mSendFrameNum > 0) return;
                    mIsSendOver = true;
                    mACKWaitFlag = kAcknowledged;
                    RLogCtrl::makeLog("ACK_SIGNAL");
                    mACKCondition.broadcast();
                }
                mCurrentState = STATE_RECV;
                const auto target = heldCallBack();
                lock.unlock();
                deliver(target, [](CommunicationCallBack& cb) { cb.onSendOK(); });
            }
            return;
        case STATE_RECV: {
            // An intact frame gives the answer its full number of refusals again.
            repeatCount = 0;
            if (type == CommData::kAck || type == CommData::kNak) {
                setProcessing(0);
            } else if (type == CommData::kData) {
                if (!data->isFrameOver) return;
                // The acknowledgement is queued and the state set to idle before the callback
                // runs, so that onReceive can start the next exchange without being told that one
                // is still running.
                queueControl(CommData::kAck);
                resetSendVar();
                const platform::Bytes bytes = data->commdata;
                stopReception();
                const auto target = takeCallBack();
                lock.unlock();
                deliver(target, [bytes](CommunicationCallBack& cb) { cb.onReceive(bytes); });
            } else if (type == CommData::kProgress) {
                const platform::Bytes bytes = data->commdata;
                setProcessing(0);
                // Progress leaves the callback stored, since the answer is still to come; the
                // answer takes it.
                const auto target = heldCallBack();
                lock.unlock();
                deliver(target, [bytes](CommunicationCallBack& cb) { cb.onProgress(bytes); });
            } else {
                RLogCtrl::makeLog("STATE_RECV: recv other cmd = %d", type);
            }
            return;
        }
        case STATE_BOOT:
            stopReception();
            if (type == CommData::kBoot) {
                RLogCtrl::makeLog("boot success");
                mBootSuccess = true;
                mBootCount = 0;
                wake(mBootCondition, lock);
                return;
            }
            RLogCtrl::makeLog("boot failed");
            // Wrong answers here and failures in onFailure share this count. After a replay the
            // state stays STATE_BOOT, and openAudioJackDevice goes on waiting against its original
            // deadline. If the replay cannot be played, the open fails at once.
            if (++mBootCount < kAttempts) {
                RLogCtrl::makeLog("SUCESS-STATE_BOOT = reboot...");
                if (bootdevice()) return;
            }
            mBootCount = 0;
            mBootSuccess = false;
            wake(mBootCondition, lock);
            return;
        case STATE_CANCEL:
            // Reported to the callback of the cancelled exchange as an error with code 12. Other
            // frames that arrive meanwhile are ignored and the wait goes on.
            if (type == CommData::kCancel) {
                RLogCtrl::makeLog("cancel successs");
                stopReception();
                mCancelCount = 0;
                resetSendVar();
                report(lock, 12);
            } else {
                setProcessing(0);
            }
            return;
        case STATE_SHUTDOWN:
            if (type == CommData::kShutDown) {
                RLogCtrl::makeLog("close success");
                stopReception();
                mShutDownCount = 0;
                // Only the waiter is woken; closeDevice then resets the state through
                // releaseResource.
                wake(mShutDownCondition, lock);
            } else {
                setProcessing(0);
            }
            return;
        default:
            return;
    }
}

// Handles a failed reception or playback. The state decides between asking for a repeat, sending
// again and giving up with a report.
void AudioJackManager::onFailure(SendingGuard& lock, int32_t rs, const std::shared_ptr<CommData>& data) {
    switch (mCurrentState) {
        case STATE_IDLE:
            stopReception();
            resetSendVar();
            return;
        case STATE_SEND:
            RLogCtrl::makeLog("FAIL - STATE_SENDING");
            setProcessing(0);
            if (rs == 17) return;
            if (rs == 5) {
                RLogCtrl::makeLog("error: send state but timeout!!! ");
                // Must come before the callback is delivered: the send thread leaves the message
                // without a report of its own, and the exchange ends with the timeout alone.
                signalAck(kAbandon);
                stopReception();
                resetSendVar();
                const auto target = takeCallBack();
                lock.unlock();
                deliver(target, [](CommunicationCallBack& cb) { cb.onTimeout(); });
                return;
            }
            RLogCtrl::makeLog("STATE_SEND WRONG RESEND");
            // Treated like a refusal, and rs is kept as the code to report if the resends run out.
            signalAck(kResend, rs);
            return;
        case STATE_RECV:
            RLogCtrl::makeLog("FAIL - STATE_RECVING");
            if (rs == 5) {
                stopReception();
                resetSendVar();
                const auto target = takeCallBack();
                lock.unlock();
                deliver(target, [](CommunicationCallBack& cb) { cb.onTimeout(); });
                return;
            }
            setProcessing(0);
            if (rs == 17) {
                RLogCtrl::makeLog("=== repeat and ready send ACK===");
                // A data frame received again is acknowledged again, without delivering it a
                // second time and without counting it as a failure.
                if (data && data->commtype == CommData::kData)
                    queueControl(CommData::kAck);
                else
                    RLogCtrl::makeLog("unknow repeat cmd = %d", data ? data->commtype : 0);
                return;
            }
            if (rs == 18) {
                repeatCount = 0;
                queueControl(CommData::kAck);
                return;
            }
            // Asks for the frame again while the count is 0, 1 or 2, which makes three refusals;
            // the fourth failure in a row ends the exchange.
            if (repeatCount <= 2) {
                ++repeatCount;
                queueControl(CommData::kNak);
                return;
            }
            stopReception();
            resetSendVar();
            // These four codes are passed on as they are; any other becomes kGeneralFailure.
            report(lock, (rs == 3 || rs == 4 || rs == 6 || rs == 7) ? rs : kGeneralFailure);
            return;
        case STATE_BOOT:
            RLogCtrl::makeLog("boot failed");
            stopReception();
            ++mBootCount;
            // Failures up to kAttempts - 1 play the boot again; the next one, a missing headset or
            // a failed replay ends the open by waking its waiter.
            if (hasHeadset() && mBootCount < kAttempts) {
                RLogCtrl::makeLog("FAIL-STATE_BOOT = reboot...");
                if (bootdevice()) return;
            }
            mBootCount = 0;
            mBootSuccess = false;
            wake(mBootCondition, lock);
            return;
        case STATE_CANCEL:
            stopReception();
            ++mCancelCount;
            // The cancel is repeated while attempts remain. Otherwise the cancelled exchange's
            // callback gets the error, with a separate code for a headset that is gone.
            if (!hasHeadset()) {
                resetSendVar();
                report(lock, kNoDeviceCode);
            } else if (mCancelCount < kAttempts) {
                exchangeDataWithTimeout(std::make_shared<CommData>(CommData::kCancel), kControlTimeoutMs);
            } else {
                resetSendVar();
                report(lock, 13);
            }
            return;
        case STATE_SHUTDOWN:
            stopReception();
            ++mShutDownCount;
            // After the last attempt the waiter is woken just as on success, since closeDevice
            // releases the link either way.
            if (hasHeadset() && mShutDownCount < kAttempts)
                exchangeDataWithTimeout(std::make_shared<CommData>(CommData::kShutDown), kControlTimeoutMs);
            else
                wake(mShutDownCondition, lock);
            return;
        default:
            return;
    }
}

// Gives the send thread its verdict on the current frame. An error code of 0 leaves the recorded
// one as it was.
void AudioJackManager::signalAck(int32_t verdict, int32_t errorCode) {
    std::lock_guard<platform::Condition> ack(mACKCondition);
    mACKWaitFlag = verdict;
    if (errorCode != 0) mLastErrorCode = errorCode;
    RLogCtrl::makeLog("ACK_SIGNAL");
    mACKCondition.broadcast();
}

// The count is read and the verdict given under one lock; otherwise the send thread could move to
// the next frame in between and the wrong frame would be judged last.
bool AudioJackManager::acknowledgeFrame() {
    std::lock_guard<platform::Condition> ack(mACKCondition);
    const bool last = mSendFrameNum <= 0;
    if (last) mIsSendOver = true;
    mACKWaitFlag = kAcknowledged;
    RLogCtrl::makeLog("ACK_SIGNAL");
    mACKCondition.broadcast();
    return last;
}

void AudioJackManager::stopReception() {
    // The listening half is absent before an open and after a release, so its absence is allowed
    // for here.
    if (mCurrentWav2cmd) mCurrentWav2cmd->StopParse();
}

void AudioJackManager::setProcessing(int state) {
    if (mCurrentWav2cmd) mCurrentWav2cmd->SetProcesingState(state);
}

// Only queues the message, so the handler does not wait for playback; the send thread plays it
// later without awaiting an acknowledgement.
void AudioJackManager::queueControl(int32_t type) { mSendFramesQueue.EnterQueue(std::make_shared<CommData>(type)); }

// Gives up the sending lock first, because the woken thread takes it next. The flag changes under
// the condition's own lock, so a waiter cannot miss it between its check and its wait. Callers
// must not touch the state afterwards.
void AudioJackManager::wake(platform::Condition& condition, SendingGuard& lock) {
    lock.unlock();
    std::lock_guard<platform::Condition> guard(condition);
    mWaitFlag = false;
    condition.broadcast();
}

void AudioJackManager::report(SendingGuard& lock, int32_t code) {
    // Taken before the unlock, so that the error reaches the exchange it belongs to and not one
    // started just after.
    const auto target = takeCallBack();
    if (lock.owns_lock()) lock.unlock();
    deliverError(target, code);
}

// ---- callbacks and volume ----

std::shared_ptr<CommunicationCallBack> AudioJackManager::heldCallBack() {
    std::lock_guard<std::mutex> guard(mCallBackLock);
    return mCallBack;
}

// Empties the slot in the same step, so when a timeout, a failure and a release compete, one gets
// the callback and the others get null, which deliver ignores.
std::shared_ptr<CommunicationCallBack> AudioJackManager::takeCallBack() {
    std::lock_guard<std::mutex> guard(mCallBackLock);
    return std::exchange(mCallBack, nullptr);
}

void AudioJackManager::deliver(const std::shared_ptr<CommunicationCallBack>& target,
                               std::function<void(CommunicationCallBack&)> call) {
    if (!target) return;
    // The copied pointer keeps the callback alive until its turn. Running it on the queue lets it
    // call back into the manager without holding up the thread that reports, and calls run in the
    // order they were queued.
    mCallBackProcessQueue->async([target, call = std::move(call)] { call(*target); });
}

void AudioJackManager::deliverError(const std::shared_ptr<CommunicationCallBack>& target, int32_t code) {
    deliver(target, [code](CommunicationCallBack& cb) {
        CommResult result;
        result.setResultCode(code);
        result.autoDespriction(code);
        cb.onError(static_cast<int64_t>(result.resultCode()), result.resultDespriction());
    });
}

void AudioJackManager::saveSystemVolume() {
    mSystemVolume = platform::MusicPlayerController::applicationMusicPlayer().volume();
}

void AudioJackManager::restoreSystemVolume() {
    // A link that was never opened saved nothing: the volume is left as the phone has it.
    if (!mSystemVolume) return;
    auto& player = platform::MusicPlayerController::applicationMusicPlayer();
    if (player.volume() != *mSystemVolume) player.setVolume(*mSystemVolume);
    // Cleared after use, so that a second release does not undo a volume the user has set since.
    mSystemVolume.reset();
}

// Changes the player's volume itself, which is why opening saves it and releasing restores it.
void AudioJackManager::setSendVolume(float volume) {
    auto& player = platform::MusicPlayerController::applicationMusicPlayer();
    if (player.volume() != volume) player.setVolume(volume);
}

}  // namespace pos
