#pragma once
// The communication manager of device channel 0: carries reader commands as audio through
// the headset jack. Opening boots the reader with a 'P' message; each command goes out as a
// 'D' message in acknowledged sub-frames; the reader's progress, answer, time-outs and
// errors reach the caller's CommunicationCallBack on one serial callback queue. The decoder
// drives the link's state machine (CtrlHandler); a send thread plays the queued messages.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/audiojack/CMD2WAV.h"
#include "reader/audiojack/CSetting.h"
#include "reader/audiojack/CommData.h"
#include "reader/audiojack/WAV2CMD.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/RQueue.h"

namespace pos {

class AudioJackManager : public CommunicationManagerBase {
public:
    enum State : int32_t {
        STATE_IDLE = 0,
        STATE_SEND = 1,
        STATE_RECV = 2,
        STATE_BOOT = 3,
        STATE_CLOSED = 4,
        STATE_CANCEL = 5,
        STATE_SHUTDOWN = 6,
    };
    // ACK verdicts between the state machine and the send task.
    enum Verdict : int32_t { kWaiting = 0, kAcknowledged = 1, kResend = 3, kAbandon = 4 };

    static constexpr const char* kCallbackQueueLabel = "com.zelqahaus.ios.qrsv.callbackprocess";
    static constexpr double kDefaultOpenSeconds = 16.0;
    static constexpr int64_t kControlTimeoutMs = 2000;
    static constexpr double kAckWaitSeconds = 2.0;
    static constexpr int kAttempts = 4;

    static std::shared_ptr<AudioJackManager> sharedInstance();
    static std::string getLibVersion() { return "1.2.3.0916"; }
    // True when the audio route names a headset or headphones.
    static bool hasHeadset();
    // Makes this manager channel 0's and the headset check part of device search.
    static void registerChannel();

    ~AudioJackManager() override;

    using CommunicationManagerBase::openDevice;
    int32_t openDevice(const std::string& identifier) override;
    int32_t openDevice(const std::string& identifier, int64_t timeoutMs) override;
    int32_t openDevice();
    int32_t openAudioJackDevice(double seconds);
    using CommunicationManagerBase::exchangeData;
    int32_t exchangeData(const platform::Bytes& data, int64_t timeoutMs,
                         std::shared_ptr<CommunicationCallBack> cb) override;
    int32_t cancelExchange() override;
    void closeDevice() override;
    void closeResource() override;
    bool isConnected() override { return hasHeadset(); }

    // The state machine: one call per reception result, on the decoder's queue.
    void CtrlHandler(int32_t rs, std::shared_ptr<CommData> data);

    // Read-outs.
    int32_t currentState();
    bool isOpen();
    // The media volume an open saved, to be restored on release; none once restored.
    std::optional<float> keptSystemVolume();
    const CSetting& setting() const { return *mSetting; }

protected:
    explicit AudioJackManager(std::unique_ptr<CSetting> setting);

    virtual bool LaunchData(const platform::Bytes& frame, bool flag);
    virtual bool TransportData(const platform::Bytes& frame, bool flag);

    void releaseResource();
    void closeAudioResource();
    // The player of the open link (none when closed), for the variants' own frame plays.
    CMD2WAV* player() { return mCurrentCmd2wav.get(); }

private:
    using SendingGuard = std::unique_lock<std::recursive_mutex>;

    void exchangeDataWithTimeout(std::shared_ptr<CommData> message, int64_t timeoutMs);
    // Waits on the condition until the boot or shut-down answer clears the wait flag, or
    // the seconds run out.
    void waitWhileFlagged(platform::Condition& condition, double seconds);
    void launchSendTask();
    void stopSending();
    void cancelSendTask();
    void resetSendVar();
    bool bootdevice();
    bool Launchdevice(int16_t unused, int16_t sendBaudRate, int16_t recvBaudRate, int16_t voltage,
                      int16_t maxFrameLength, int64_t timeoutMs);
    void saveSystemVolume();
    void restoreSystemVolume();
    void setSendVolume(float volume);

    // Send task.
    void SendFramesTask();
    // Plays one message; answers whether it was a data message the reader took whole.
    bool sendMessage(const CommData& message);
    void failDataMessage(std::unique_lock<platform::Condition>& ack, int32_t code);

    // State machine pieces; each may release the sending lock.
    void onFrame(SendingGuard& lock, const std::shared_ptr<CommData>& data);
    void onFailure(SendingGuard& lock, int32_t rs, const std::shared_ptr<CommData>& data);
    void signalAck(int32_t verdict, int32_t errorCode = 0);
    // Verdict 1 for the frame under way; answers whether it was the message's last frame.
    bool acknowledgeFrame();
    void stopReception();
    void setProcessing(int state);
    void queueControl(int32_t type);
    void wake(platform::Condition& condition, SendingGuard& lock);
    void report(SendingGuard& lock, int32_t code);

    // The exchange's callback, read under the sending lock: an outcome that ends the exchange
    // takes it, so a second ending of the same exchange finds none; progress only reads it.
    std::shared_ptr<CommunicationCallBack> heldCallBack();
    std::shared_ptr<CommunicationCallBack> takeCallBack();
    // Callback delivery, never under the sending lock.
    void deliver(const std::shared_ptr<CommunicationCallBack>& target,
                 std::function<void(CommunicationCallBack&)> call);
    void deliverError(const std::shared_ptr<CommunicationCallBack>& target, int32_t code);

    std::mutex mCallBackLock;  // the send task reads the callback without the sending lock
    // Held from the exchange until its outcome: callers often hand a callback nobody else keeps.
    std::shared_ptr<CommunicationCallBack> mCallBack;
    std::unique_ptr<WAV2CMD> mCurrentWav2cmd;
    platform::Condition mBootCondition;
    platform::Condition mShutDownCondition;
    bool mWaitFlag = false;
    bool mSendingState = false;
    int32_t mOpenState = 0;
    int32_t mCurrentState = STATE_CLOSED;
    std::shared_ptr<platform::DispatchQueue> mCallBackProcessQueue;
    std::recursive_mutex mSendingLock;
    platform::Condition mGiveWay;  // never signalled: the send task pauses on it
    std::recursive_mutex mMonitor;
    bool mBootSuccess = false;
    int32_t mCancelCount = 0;
    int32_t mShutDownCount = 0;
    int32_t mBootCount = 0;
    RQueue<std::shared_ptr<CommData>> mSendFramesQueue{true};
    platform::Condition mACKCondition;
    int32_t mACKWaitFlag = kWaiting;
    int32_t mLastErrorCode = 0;  // failure of the message being sent; 0 until one happens
    int64_t repeatCount = 0;  // failed receptions of the answer under way, each answered by 'N'
    int64_t mSendFrameNum = 0;
    bool mIsSendOver = false;
    // Send tasks started and not yet ended, counted from the moment one is launched, so that
    // waiting for the task also covers a thread that has not begun to run.
    platform::Condition mSendTaskProtectLock;
    int mSendTasksAlive = 0;
    std::atomic<bool> mSendTaskCancelled{false};
    std::optional<float> mSystemVolume;  // saved by an open, until the release restores it
    std::unique_ptr<CMD2WAV> mCurrentCmd2wav;
    std::unique_ptr<CSetting> mSetting;
};

}  // namespace pos
