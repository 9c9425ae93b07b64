#pragma once
// The base of every host trade: a chain of steps (position, reader, card, PIN, prompts, MAC,
// host exchange), each started by the answer of the one before, ending in exactly one report.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/RDeviceInfo.h"
#include "core/TradeResult.h"
#include "net/socket/ConnectionDelegate.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/location/LocationManagerDelegate.h"
#include "reader/command/CmdObject.h"
#include "trade/engine/NetworkDelegate.h"
#include "trade/engine/PrinterDelegate.h"
#include "trade/engine/PutPaperCompleteDelegate.h"
#include "trade/engine/ReceiptSMSCompleteDelegate.h"
#include "trade/engine/ReceiptSMSDelegate.h"
#include "trade/engine/SignatureCompleteDelegate.h"
#include "trade/engine/SignatureConfirmCompleteDelegate.h"
#include "trade/engine/SignatureConfirmDelegate.h"
#include "trade/engine/SignatureDelegate.h"
#include "trade/engine/TradeProcessDelegate.h"

namespace platform {
class LocationManager;
}

namespace pos {

class ReaderManager;
class SSLSocketConnection;

class AbstractTrade : public TradeProcessDelegate,
                      public ConnectionDelegate,
                      public SignatureCompleteDelegate,
                      public SignatureConfirmCompleteDelegate,
                      public ReceiptSMSCompleteDelegate,
                      public PutPaperCompleteDelegate,
                      public platform::LocationManagerDelegate,
                      public std::enable_shared_from_this<AbstractTrade> {
public:
    // Codes the chain raises itself.
    static constexpr const char* kCodeReaderNotOpened = "FF03";
    static constexpr const char* kCodeReaderAnswerUnusable = "FF05";
    static constexpr const char* kCodeBadReplyMAC = "FF14";
    static constexpr const char* kCodeLocationOff = "FF17";
    static constexpr const char* kCodeChipNotSupported = "FF18";
    static constexpr const char* kCodeCancelled = "FF20";
    static constexpr const char* kCodeConnect = "FF00";
    static constexpr const char* kCodeSend = "FF01";
    static constexpr const char* kCodeReceive = "FF02";
    static constexpr const char* kCodeConnectionUnknown = "FFFF";

    // Card kinds the reader reports while waiting for a card.
    static constexpr int32_t kCardKindStripe = 0;
    static constexpr int32_t kCardKindChip = 1;
    static constexpr int32_t kCardKindContactless = 3;
    // cardType values.
    static constexpr int32_t kCardTypeStripe = 0;
    static constexpr int32_t kCardTypeChip = 1;

    // A phone that gives no position within this time is treated as failing to find one.
    static constexpr double kLocationTimeoutSeconds = 20;

    using StartBlock = std::function<void()>;
    using ResultBlock = std::function<void(const TradeResult&)>;
    using ProgressBlock = std::function<void(const std::string&)>;

    ~AbstractTrade() override;

    // The trade log (off by default). Card numbers appear masked; tracks, PIN blocks and
    // keys never.
    static platform::Logger& log();

    // ---- configuration, set by the screen before start ----
    int32_t tradeType = 0;
    std::optional<std::string> ip;
    int64_t port = -1;
    std::optional<platform::Bytes> certificate;
    std::optional<std::string> password;
    int64_t timeout = -1;
    std::optional<RDeviceInfo> deviceInfo;
    std::weak_ptr<SignatureDelegate> signatureDelegate;
    std::weak_ptr<ReceiptSMSDelegate> receiptDelegate;
    std::weak_ptr<NetworkDelegate> networkDelegate;
    std::weak_ptr<PrinterDelegate> priterDelegate;
    std::weak_ptr<SignatureConfirmDelegate> signatureConfirmDelegate;
    StartBlock onTradeStart;
    ResultBlock onTradeFailed;
    ResultBlock onTradeSuccess;
    ProgressBlock onTradeProgress;
    std::optional<std::string> amount;  // yuan
    std::string transtype = "01";
    std::optional<std::string> tradeOrin;
    std::optional<std::string> tradeOrinKey;

    // ---- what the steps learn ----
    std::shared_ptr<SSLSocketConnection> connection;
    std::shared_ptr<ReaderManager> reader;
    int32_t cardType = kCardTypeStripe;
    std::optional<platform::Bytes> sendData;
    std::optional<platform::Bytes> recvData;
    std::string location;
    platform::Json receiveJson = platform::Json::object();
    platform::Json sendJson = platform::Json::object();
    std::optional<std::string> pan;
    std::optional<KLC_EMVResult> emvResult;
    std::shared_ptr<platform::LocationManager> locationManager;
    bool hasLocation = false;
    std::optional<KLC_DeviceInfo> readerInfo;
    std::optional<platform::Bytes> compressData;
    std::optional<std::string> featureCode;

    // True once the trade has reported; later answers are dropped.
    bool hasEnded() const { return ended_.load(); }

    // Runs the chain; the screen that made the trade calls it once.
    virtual void start();
    // TradeProcessDelegate: for a contact chip card the reader's EMV flow is ended first.
    void cancel() override;

    // ---- steps ----
    virtual void openDevice();
    virtual void getDeviceInfo();
    virtual void getDateTime();
    virtual void waittingCard();
    virtual void queryPAN();
    virtual void getTrackData();
    virtual void inputPIN();
    virtual void requestSignature();
    virtual void requestReceiptSMS();
    virtual void calcToServerMAC();
    virtual void calcFromServerMAC();
    virtual void connect();
    virtual void send();
    virtual void recv();
    virtual void disconnect();
    void progressMessage(const std::string& text);
    // The chip and contactless roads branch off here; until the chip steps exist a trade
    // without its own road fails with kCodeChipNotSupported.
    virtual void configOnlineDOL();
    virtual void emvContinueTrade();
    virtual void emvStop();
    virtual void startQpboc();

    // ---- hooks: the answers of the steps ----
    virtual void processOpenDevice();
    virtual void processGetDeviceInfo(const KLC_DeviceInfo& info);
    virtual void processGetDateTime(const KLC_DateTime& dateTime);
    virtual void processWaitingCard(int32_t kind);
    virtual void processGetPAN(const std::string& cardNumber);
    virtual void processGetTrackData(const KLC_TrackDataInfo& tracks);
    virtual void processInputPIN(const std::optional<platform::Bytes>& pinBlock);
    virtual void processSignatureResult(const std::shared_ptr<platform::Image>& image);
    virtual void processReceiptSMS(const std::optional<std::string>& telephone);
    virtual void processCalcToServerMAC(const std::optional<platform::Bytes>& mac);
    virtual void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac);
    virtual void processConnectSuccess();
    virtual void processDisconnectSuccess();
    virtual void processDataSend();
    virtual void processDataRecv(const platform::Bytes& data);
    // The trade classes build their result here and hand it to the callbacks. A trade ends
    // through tradeCompleted / tradeFailed, which call these at most once between them.
    virtual void processTradeComplete() {}
    virtual void processTradeFailed(const std::string& /*code*/) {}

    // ---- prompt answers ----
    void didSignature(const std::shared_ptr<platform::Image>& image) override;
    void didSignatureConfirm(const std::shared_ptr<platform::Image>& image) override;
    void didReceiptSMS(const std::optional<std::string>& telephone) override;
    void didPutPaper() override {}
    void cancelPutPaper() override {}

    // ---- ConnectionDelegate ----
    void onConnectSuccess() override;
    void onDisconnectSuccess() override;
    void onSend() override;
    void onRecv(const platform::Bytes& data) override;
    void onError(int32_t reason, const std::optional<platform::Error>& error) override;

    // ---- location ----
    void locationManagerDidUpdateLocations(const std::shared_ptr<platform::LocationManager>& manager,
                                           const std::vector<platform::Location>& locations) override;
    void locationManagerDidFailWithError(const std::shared_ptr<platform::LocationManager>& manager,
                                         const platform::Error& error) override;

protected:
    AbstractTrade();

    // The one way a trade ends: the first call reports through the hook, later ones (and
    // every step after them) do nothing.
    void tradeFailed(const std::string& code);
    void tradeCompleted();
    // For a contact chip card the reader's EMV flow is ended first, whatever it answers.
    void endEMVThenFail(const std::string& code);

    // The reader's failure callback: fails the trade with the reader's code.
    FailedBlock readerFailed();
    // Wraps a step's continuation so that it runs only while the trade has not ended,
    // keeping the trade alive until it has run.
    std::function<void()> guarded(std::function<void(AbstractTrade&)> step);
    template <typename T>
    std::function<void(const T&)> guardedAnswer(std::function<void(AbstractTrade&, const T&)> hook) {
        auto self = shared_from_this();
        return [self, hook = std::move(hook)](const T& value) {
            if (!self->hasEnded()) hook(*self, value);
        };
    }

    // Sends the position (texts, empty when there is none) to the member system; `done` runs
    // once whatever the answer.
    virtual void uploadLocation(const std::string& latitude, const std::string& longitude, std::function<void()> done);
    std::string amountInCents() const;
    // The card field of `pan` as the 8 bytes of the reader's PAN block (none without a pan).
    std::optional<platform::Bytes> cardField() const;

private:
    void stopLocating();
    void locationFound(const std::string& latitude, const std::string& longitude);
    void locationTimedOut();

    std::atomic<bool> ended_{false};
    uint64_t locationAttempt_ = 0;
};

}  // namespace pos
