#pragma once
// The one entry to the card reader: queues every reader operation as a command, sends the
// commands one at a time over the current channel's link, and answers each through its
// success or failed callback; also searches, opens, closes and downloads into readers.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/RDeviceInfo.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Log.h"
#include "reader/bluetooth/CommDownloadCallback.h"
#include "reader/bluetooth/CommunicationCallBack.h"
#include "reader/bluetooth/DeviceSearchListener.h"
#include "reader/command/CmdObject.h"

namespace pos {

class ReaderManager : public CommunicationCallBack,
                      public DeviceSearchListener,
                      public CommDownloadCallback,
                      public std::enable_shared_from_this<ReaderManager> {
public:
    static constexpr const char* kSDKVersion = "1.0.3.0703";
    static constexpr int64_t kDefaultSendTimeout = 70000;

    using SearchOneBlock = std::function<void(const RDeviceInfo&)>;
    using SearchCompleteBlock = std::function<void(const std::vector<RDeviceInfo>&)>;
    using OpenSuccessBlock = std::function<void()>;
    using OpenFailedBlock = std::function<void(int32_t code, const std::string& message)>;
    using DownloadCompleteBlock = std::function<void()>;
    using DownloadProgressBlock = std::function<void(uint32_t done, uint32_t total)>;
    using DownloadErrorBlock = std::function<void(int32_t code)>;

    // The process-wide reader facade, made on first use.
    static std::shared_ptr<ReaderManager> sharedInstance();
    // A facade of its own, for tools and tests; the application uses sharedInstance().
    static std::shared_ptr<ReaderManager> create();

    // ---- the command queue ----
    void addCMDToList(int32_t cmd, std::optional<std::vector<CmdParam>> params, SuccessCallback success,
                      FailedBlock failed);
    // The dispatcher (main thread): sends the head unless it is already in flight; with an
    // empty queue it only clears the busy flag.
    void cmdMessageListExecute();
    // Removes the head and schedules the next command.
    void deleteListsFirstObj();

    // CommunicationCallBack: the outcome of the exchange now in flight.
    void onSendOK() override;
    void onReceive(const platform::Bytes& data) override;
    void onTimeout() override;
    void onError(int64_t code, const std::string& message) override;
    void onProgress(const platform::Bytes& data) override;

    int64_t sendTimeout() const { return sendTimeout_.load(); }
    void setSendTimeout(int64_t milliseconds) { sendTimeout_.store(milliseconds); }
    int32_t deviceChannel() const { return deviceChannel_.load(); }
    bool isCmdExecute() const;
    size_t queuedCommandCount() const;
    bool logFlag() const { return log_.isEnabled(); }

    // ---- direct operations ----
    void KLA_SwitchLog(int32_t level);
    std::string KLA_GetLibVersion() const;
    // Cancels the exchange in flight; each command queued or in flight fails once with
    // kCancelled and the stop's words, on the caller's thread before this returns.
    void KLA_StopAllCmds();
    bool KLA_IsConnected();

    // ---- search, open, close, download ----
    [[nodiscard]] bool KLA_SearchDevice(int64_t timeoutMs, SearchOneBlock one, SearchCompleteBlock complete);
    void KLA_StopSearch();
    void KLA_OpenDevice(const std::string& identifier, int32_t channel, int32_t mode, OpenSuccessBlock success,
                        OpenFailedBlock failed);
    // Closes the link; the command in flight and those queued each fail once, on the caller's
    // thread before this returns, with kLinkLost and the closed link's words. A command whose
    // outcome is being answered (a close from its callback) is ended by that outcome alone.
    void KLA_CloseDevice();
    void closeResource();
    // At the application's end: the Bluetooth link is closed and its driver released, so that
    // no work of the link outlives the application; each command queued or in flight then
    // fails once with kLinkReleased, on the caller's thread.
    void closeAtEnd();
    void KLA_Download(const std::string& identifier, const std::string& path, DownloadCompleteBlock complete,
                      DownloadProgressBlock progress, DownloadErrorBlock error);
    std::vector<RDeviceInfo> deviceArray() const;
    void setDeviceArray(std::vector<RDeviceInfo> devices);

    void discoverOneDevice(const RDeviceInfo& device) override;
    void discoverComplete() override;
    void onDownloadComplete() override;
    void onDownloadProgress(uint32_t current, uint32_t total) override;
    void onDownloadError(int32_t code) override;

    // ---- queued reader operations (command numbers 0 to 44) ----
    void KLA_ResetDevice(YesBlock success, FailedBlock failed);
    void KLA_GetDateTime(DateTimeBlock success, FailedBlock failed);
    void KLA_SetDateTime(const std::string& dateTime, YesBlock success, FailedBlock failed);
    void KLA_GetDeviceInfo(DeviceInfoBlock success, FailedBlock failed);
    void KLA_SetTerminalInfo(const KLC_TerminalInfo& info, YesBlock success, FailedBlock failed);
    void KLA_ConnectTest(YesBlock success, FailedBlock failed);
    // The time-out is held between 10 and 60 seconds.
    void KLA_WaitingCard(int32_t timeout, int32_t cardTypes, const std::string& amount, CardKindBlock success,
                         FailedBlock failed);
    void KLA_DisplayControl(int32_t control, YesBlock success, FailedBlock failed);
    // Rows are held between 1 and 3, columns between 1 and 16.
    void KLA_ShowRowColText(const std::string& text, uint32_t row, uint32_t col, int32_t timeout, int32_t clearScreen,
                            YesBlock success, FailedBlock failed);
    void KLA_ShowFormatText(const std::string& text, int32_t format, int32_t timeout, int32_t clearScreen,
                            YesBlock success, FailedBlock failed);
    void KLA_ShowRowFormatText(const std::string& text, uint32_t row, int32_t format, int32_t timeout,
                               int32_t clearScreen, YesBlock success, FailedBlock failed);
    void KLA_Buzzer(YesBlock success, FailedBlock failed);
    void KLA_QueryBattery(BatteryBlock success, FailedBlock failed);
    void KLA_ImportKey(const KLC_LoadKey& key, YesBlock success, FailedBlock failed);
    void KLA_CalculateMAC(const KLC_CalculateMAC& mac, BytesBlock success, FailedBlock failed);
    void KLA_InputPin(const KLC_InputPIN& pin, BytesBlock success, FailedBlock failed);
    void KLA_QueryTrackInfo(const KLC_TrackInfo& track, TrackBlock success, FailedBlock failed);
    void KLA_QueryPAN(bool cipher, int32_t manuCode, const platform::Bytes& random, int32_t forceSwipe,
                      TextBlock success, FailedBlock failed);
    void KLA_QueryMasterKey(MasterKeyBlock success, FailedBlock failed);
    void KLA_GetTerminalAuth(BytesBlock success, FailedBlock failed);
    void KLA_DispatchServerAuth(const platform::Bytes& data, YesBlock success, FailedBlock failed);
    void KLA_GetUpdateKey(BytesBlock success, FailedBlock failed);
    void KLA_UpdateMasterKey(const platform::Bytes& data, YesBlock success, FailedBlock failed);
    void KLA_EnterFirmWareUpdate(YesBlock success, FailedBlock failed);
    void KLA_SetAID(const KLC_AID& aid, YesBlock success, FailedBlock failed);
    void KLA_ClearAIDs(int32_t kind, YesBlock success, FailedBlock failed);
    void KLA_DeleteAID(const std::string& aidHex, YesBlock success, FailedBlock failed);
    void KLA_SetDOL(int32_t kind, const std::vector<std::string>& dols, YesBlock success, FailedBlock failed);
    void KLA_SetPubKey(const KLC_PublickKey& key, YesBlock success, FailedBlock failed);
    void KLA_DeletePubKey(const KLC_PublickKey& key, YesBlock success, FailedBlock failed);
    void KLA_ClearPubKeys(int32_t kind, YesBlock success, FailedBlock failed);
    void KLA_EMVStart(const KLC_EMVTradeInfo& info, EMVStartBlock success, FailedBlock failed);
    void KLA_EMVFinalSelect(const std::string& aidHex, EMVStartBlock success, FailedBlock failed);
    void KLA_EMVProgress(EMVProgressBlock success, FailedBlock failed);
    // The offline PIN is accepted and not sent.
    void KLA_EMVContinue(int32_t value, const std::optional<std::string>& offlinePIN, EMVResultBlock success,
                         FailedBlock failed);
    void KLA_EMVComplete(int32_t value, const KLC_EMVTradeComplete& complete, EMVResultBlock success,
                         FailedBlock failed);
    void KLA_EMVEnd(YesBlock success, FailedBlock failed);
    void KLA_QPBOCStart(const KLC_EMVTradeInfo& info, QPBOCResultBlock success, FailedBlock failed);
    void KLA_QPBOCReadRecord(uint8_t index, QPBOCRecordBlock success, FailedBlock failed);
    void KLA_QPBOCGetRecordNum(TextBlock success, FailedBlock failed);
    void KLA_QPBOCDelOneRecord(uint8_t index, YesBlock success, FailedBlock failed);
    void KLA_QPBOCDelAllRecord(YesBlock success, FailedBlock failed);
    void KLA_printeMutilLine(uint8_t copies, const std::vector<KLC_PrintLineStu>& lines, YesBlock success,
                             FailedBlock failed);
    void KLA_startUserSign(uint8_t timeout, const std::string& specialCodeHex, TextBlock success, FailedBlock failed);
    void KLA_SELFDEFINE(const std::string& cmdHex, const std::string& dataHex, TextBlock success, FailedBlock failed);

private:
    // Empties the command queue: whatever the link still reports for a command is then stale.
    std::deque<std::shared_ptr<CmdObject>> takeQueuedCommands();
    // Fails each command once with the code and words given, on the caller's thread.
    static void endCommands(const std::deque<std::shared_ptr<CmdObject>>& commands, int64_t code,
                            const char* message);
    friend class ReaderExchange;
    ReaderManager();

    void queue(int32_t cmd, std::vector<CmdParam> params, SuccessCallback success, FailedBlock failed);
    void scheduleDispatch();
    // The command an outcome ends, taken off the queue before any of its callbacks runs, so
    // that a close or stop during them cannot end it again; nullptr for a late outcome of an
    // exchange that was stopped, closed or already answered.
    std::shared_ptr<CmdObject> takeHead(uint64_t stamp);
    bool isHead(uint64_t stamp) const;
    uint64_t headStamp() const;
    // After the taken command's callbacks ran: sends the next command, or leaves the queue idle.
    void moveOn();

    void exchangeSendOK(uint64_t stamp);
    void exchangeReceive(uint64_t stamp, const platform::Bytes& data);
    void exchangeTimeout(uint64_t stamp);
    void exchangeError(uint64_t stamp, int64_t code, const std::string& message);

    mutable std::mutex queueLock_;
    std::deque<std::shared_ptr<CmdObject>> cmdMessList_;
    bool isCmdExecute_ = false;
    uint64_t lastStamp_ = 0;

    std::atomic<int32_t> deviceChannel_{0};
    std::atomic<int64_t> sendTimeout_{kDefaultSendTimeout};
    platform::Logger log_{"KLReader", false};

    mutable std::mutex blockLock_;
    SearchOneBlock searchOneDeviceBlock_;
    SearchCompleteBlock searchCompleteBlock_;
    DownloadCompleteBlock downloadCompleteBlock_;
    DownloadErrorBlock downloadErrorBlock_;
    DownloadProgressBlock downloadProgressBlock_;
    std::optional<std::vector<RDeviceInfo>> deviceArray_;
};

}  // namespace pos
