#pragma once
// The channel-1 link manager: finds readers over Bluetooth LE, connects one, carries one
// command at a time to it in link frames, waits for the reader's acknowledgement and resends
// or reconnects when it does not come, times the exchange, and hands every outcome to the
// caller's CommunicationCallBack, in order, on a callback thread of its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Condition.h"
#include "platform/foundation/CoreGroup.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "reader/bluetooth/BLECommDriver.h"
#include "reader/bluetooth/BLECommDriverDelegate.h"
#include "reader/bluetooth/CallBackParams.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/LinkFrameAssembler.h"
#include "reader/bluetooth/RQueue.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "reader/bluetooth/SendPack.h"

namespace platform {
class VirtualRadio;
}

namespace pos {

class BluetoothManager : public CommunicationManagerBase,
                         public BLECommDriverDelegate,
                         public std::enable_shared_from_this<BluetoothManager> {
public:
    static constexpr const char* kService = "49535343-FE7D-4AE5-8FA9-9FAFD205E455";
    static constexpr const char* kNotifyChannel = "49535343-1E4D-4BD9-BA61-23C647249616";
    static constexpr const char* kWriteChannel = "49535343-8841-43F4-A8D4-ECBE34729BB3";

    // Link states.
    enum State : int32_t { kClosed = 0, kOpen = 1, kSending = 2, kSent = 3, kCancelling = 4 };
    // Comm modes.
    enum Mode : int32_t { kMasterSlave = 0, kDuplex = 1 };
    // Values of the acknowledgement wait flag.
    enum AckFlag : int32_t {
        kAckWaiting = 0,
        kAckFrame = 1,
        kAckTimeout = 2,
        kAckNegative = 3,
        kAckAbandon = 4,
        kAckStop = 5
    };

    // The process-wide manager, on the phone's shared radio.
    static std::shared_ptr<BluetoothManager> sharedInstance();
    // A manager of its own (tools and tests), on the given radio (the shared one when null).
    static std::shared_ptr<BluetoothManager> create(std::shared_ptr<platform::VirtualRadio> radio = nullptr);
    // Closes the link, releases the driver, stops the send thread and joins it.
    ~BluetoothManager() override;

    static std::string getLibVersion();

    [[nodiscard]] int32_t openDevice(const std::string& identifier) override;
    [[nodiscard]] int32_t openDevice(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb,
                                     int32_t mode) override;
    [[nodiscard]] int32_t openDevice(const std::string& identifier, int64_t timeoutMs) override;
    [[nodiscard]] int32_t openDevice(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb,
                                     int32_t mode, int64_t timeoutMs) override;
    [[nodiscard]] int32_t exchangeData(const platform::Bytes& data, int64_t timeoutMs,
                                       std::shared_ptr<CommunicationCallBack> cb) override;
    int32_t exchangeData(const platform::Bytes& data, int64_t timeoutMs) override;
    [[nodiscard]] int32_t cancelExchange() override;
    void closeDevice() override;
    void closeResource() override;
    bool isConnected() override;

    [[nodiscard]] int32_t searchDevices(const std::shared_ptr<DeviceSearchListener>& listener);
    [[nodiscard]] int32_t searchDevices(const std::shared_ptr<DeviceSearchListener>& listener, double duration);
    void stopSearching();
    [[nodiscard]] int32_t initCommDriver();
    [[nodiscard]] int32_t openBluetoothDevice(const std::string& identifier, std::shared_ptr<CommunicationCallBack> cb,
                                              int32_t mode);
    [[nodiscard]] virtual int32_t openBluetoothDevice(const std::string& identifier,
                                                      std::shared_ptr<CommunicationCallBack> cb, int32_t mode,
                                                      double perTimeout, int32_t tryCount);
    [[nodiscard]] int32_t connectTo(const std::string& identifier, double perTimeout, int32_t tryCount);
    [[nodiscard]] int32_t connectRemoteDevice(const std::string& identifier, double timeout);
    [[nodiscard]] virtual bool reConnect(bool force);
    bool exchangeParameters() { return true; }
    bool exchangeExit() { return true; }
    [[nodiscard]] int32_t exchangeBluetoothData(const platform::Bytes& data, int64_t timeoutMs,
                                                std::shared_ptr<CommunicationCallBack> cb);
    // Frames one frame of the type, queues it for the send thread and arms the exchange timer.
    [[nodiscard]] int32_t exchangeData(const platform::Bytes* data, int64_t timeoutMs, char dataType);

    // Frames (link frame format).
    virtual platform::Bytes PackData(const platform::Bytes* body, char packType);
    static platform::Bytes PackRespond(bool positive, uint16_t packNum);
    virtual void parseRecvData(const platform::Bytes& piece);
    virtual std::optional<platform::Bytes> parseFullData(const platform::Bytes& frame);
    bool parseDataTimeout();
    void resetRecvParamers();
    double getBytesIntervalTimeout();
    double getACKWaitTimeout(size_t frameLength);

    virtual bool SendPack(const platform::Bytes& frame);
    bool SendPackInQueue(const platform::Bytes& frame);
    bool SendPackDirectly(const platform::Bytes& frame);

    // Closes the link; an exchange still under way fails with kLinkLost, delivered before the
    // callback thread ends.
    virtual void closeBluetoothResource(bool withExit);
    // The driver's notice that a command link went down. The reader loses the command it was
    // carrying out with the link, so the exchange in flight fails now, with kLinkLost and the
    // notice's words, rather than wait out its time-out for an answer that cannot come; the
    // frame it was sending is abandoned (a resend over the mended link would start a command
    // its caller was told has failed). The next exchange mends the link before it writes, as
    // does the send thread for an exchange asked while the link was already down.
    void commandLinkLost(const std::string& message);
    // Closes the link and releases the driver, so that its tasks and callback thread end (the
    // application's end); an exchange still under way fails with kLinkReleased. The manager
    // stays usable: a later search or open starts the driver again.
    void releaseLink();

    // BLECommDriverDelegate, on the facade's callback thread.
    void scanComplete(const std::vector<BLEDevice>& devices) override;
    void scanSingleDevice(const BLEDevice& device) override;
    void recvData(const platform::Bytes& data, const std::string& channel) override;
    void onError(int64_t code, const std::string& message) override;

    int32_t commState() const { return mCommState.load(); }
    int32_t commMode() const { return mCommMode.load(); }
    uint16_t nextSendFrameNumber();
    const std::shared_ptr<BLECommDriver>& commDriver() const { return commDriver_; }
    // A new driver in the speed-up mode (0) on the phone's radio, reporting to this manager; the
    // manager's own link keeps its credit-burst driver and never uses it.
    std::shared_ptr<BLECommDriver> getHightSpeedModeDriver() { return std::make_shared<BLECommDriver>(this, 0); }
    // The frame parser's error: nothing in the link sets one, so it is always 0.
    int32_t getParseError() const { return 0; }
    // Whether a callback thread (one per open link) is running.
    bool hasCallbackThread();
    // Reconnections tried after a lost link (forced or not), for diagnostics.
    uint64_t reconnectCount() const { return reconnects_.load(); }

protected:
    explicit BluetoothManager(std::shared_ptr<platform::VirtualRadio> radio);
    void startSendThread();
    // Closes the link, releases the driver and joins the send thread; idempotent. A subclass
    // that overrides writeFrame calls it from its own destructor.
    void shutdown();
    // Writes one frame on the send channel (the send thread's writes and the receiver's answers).
    virtual bool writeFrame(const platform::Bytes& frame);
    void stopBluetoothScan() override;

    // The link's state below is shared with the multi-protocol variant.
    using Lock = std::lock_guard<std::recursive_mutex>;

    void SendTask();
    void stopEverything();
    // Sends one frame and awaits its acknowledgement; true ends the send thread.
    virtual bool SendDataForTask(const pos::SendPack& pack);
    // With mACKCondition held: whether the frame was abandoned after it was queued.
    bool isAbandoned(const pos::SendPack& pack) const { return pack.mAbandonEpoch != mAbandonEpoch; }
    // Abandons the frame in flight and wakes the send thread.
    void abandonFrameInFlight();
    void signalSender(int32_t flag, char type, uint16_t number);
    void handleFrame(const platform::Bytes& frame);
    // False for a resend of the last answer taken; otherwise remembers the number.
    bool takeNewAnswer(uint16_t number);
    void forgetLastAnswer();

    void scheduledTimerWithTimeInterval(double seconds);
    void resetExchangeTimer();
    void exchangeTimeout(const platform::Timer* fired);

    void callbackOnSendOK();
    virtual void callbackOnReceive(const platform::Bytes& data);
    void callbackOnProgress(const platform::Bytes& data);
    void callbackOnTimeout();
    virtual void callbackOnError(int64_t code, const std::string& message);
    // The one way an exchange ends in an error, whatever ends it (the reader, a lost link or
    // radio, a close, reopen or release): when its callback still waits for an outcome, the
    // exchange timer is disarmed, the link is open again and the error is queued for it, once.
    void failExchangeInFlight(int64_t code, const std::string& message);
    // With the manager lock held: whether the callback still waits for an outcome (an exchange
    // or cancel under way; on a duplex link, at any time).
    bool exchangeInFlight() const;
    // The link's own errors (the driver's notices, the send thread's failed reconnects) go
    // through here. On a duplex link the callback hears errors at any time, so one loss, seen
    // both by the driver's disconnect notice and by the send thread, would reach it twice: a
    // loss is told once for each frame sent (and once on a link opened afresh).
    void reportLinkError(int64_t code, const std::string& message);
    // With the manager lock held: whether the error only repeats a loss already told.
    bool repeatsToldLinkLoss(int64_t code);
    void callOnSendOK();
    void callOnReceive(const platform::Bytes& data);
    void callOnProgress(const platform::Bytes& data);
    void callOnTimeout();
    void callOnError(int64_t code, const std::string& message);
    void queueCallback(CallBackParams params);
    void CallBackOnBackground(std::shared_ptr<RQueue<CallBackParams>> queue);
    // Ends the callback thread once it has delivered everything queued before this call: an
    // outcome already queued still reaches its exchange.
    static void endCallbackQueue(const std::shared_ptr<RQueue<CallBackParams>>& queue);
    void stopCallbackThread();
    std::string deviceUUID();
    // A link that could not be mended: kNotConnected while it has stayed down since the
    // exchange or cancel was asked, kLinkLost once it had been up.
    int64_t lostLinkCode() const {
        return linkDownWhenAsked_.load() ? ReaderResultCode::kNotConnected : ReaderResultCode::kLinkLost;
    }
    std::atomic<bool> sendThreadStop_{false};
    std::atomic<bool> linkDownWhenAsked_{false};
    bool linkLossTold_ = false;  // under managerLock_, see reportLinkError
    std::atomic<uint64_t> reconnects_{0};

    std::recursive_mutex managerLock_;
    std::shared_ptr<DeviceSearchListener> searchListener;
    bool bInitFlag = false;
    std::mutex timerObj;
    std::shared_ptr<platform::Timer> mTimer;
    platform::Condition mACKCondition;
    int32_t mACKWaitFlag = kAckWaiting;
    uint16_t mACKNum = 0;
    char mACKType = 0;
    uint64_t mAbandonEpoch = 0;  // under mACKCondition: counts abandons (cancel, close)
    std::mutex deviceUUIDLock_;  // leaf lock: read by the send thread while reconnecting
    std::string mDeviceUUID;
    std::mutex driverInitLock_;  // serialises driver (re)initialisation, taken without the manager lock
    std::mutex listenerLock_;    // leaf lock of searchListener
    int32_t mOpenFlag = 0;
    int32_t mCloseFlag = 0;
    platform::Condition mOpenCondition;
    platform::Condition mCloseCondition;
    std::shared_ptr<RQueue<CallBackParams>> mCallBackQueue;
    std::mutex callbackThreadLock_;
    std::unique_ptr<platform::Thread> callbackThread_;
    std::atomic<int32_t> mCommMode{kDuplex};
    std::atomic<int32_t> mCommState{kClosed};
    std::shared_ptr<CommunicationCallBack> commCallback;
    // The link's threads (send, callbacks, the driver's queue and tasks) hand each frame along
    // a chain: they run together on one core.
    std::shared_ptr<platform::CoreGroup> linkCore_ = platform::CoreGroup::create();
    std::shared_ptr<BLECommDriver> commDriver_;
    std::mutex parseObj;
    LinkFrameAssembler assembler_;
    std::mutex assemblerLock_;  // leaf lock of the reassembly state (reset from other threads)
    uint16_t sendFrameNum = 0;
    // The number of the last answer taken, while the reader may still resend it (until the
    // next command goes out); a data frame with that number then is the resend.
    std::optional<uint16_t> lastAnswerNumber_;
    std::mutex answerNumberLock_;  // leaf lock of lastAnswerNumber_
    std::mutex reconnectProtectLock;
    RQueue<pos::SendPack> mSendTaskQueue{true};
    RQueue<platform::Bytes> mRecvDataQueue{false};
    RQueue<platform::Bytes> mRecvProgressQueue{false};
    std::unique_ptr<platform::Thread> sendThread_;
    std::once_flag shutdownOnce_;
};

}  // namespace pos
