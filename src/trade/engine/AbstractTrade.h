#pragma once
// The base of every host trade: a chain of steps (position, reader, card, PIN, prompts, MAC,
// host exchange), each started by the answer of the one before, ending in exactly one report.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/RDeviceInfo.h"
#include "core/TradeResult.h"
#include "net/socket/ConnectionDelegate.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/location/LocationManagerDelegate.h"
#include "reader/command/CmdObject.h"
#include "trade/engine/AnswerMatch.h"
#include "trade/engine/NetworkDelegate.h"
#include "trade/engine/PrinterDelegate.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/PutPaperCompleteDelegate.h"
#include "trade/engine/ReaderHold.h"
#include "trade/engine/ReceiptSMSCompleteDelegate.h"
#include "trade/engine/ReceiptSMSDelegate.h"
#include "trade/engine/SignatureCompleteDelegate.h"
#include "trade/engine/SignatureConfirmCompleteDelegate.h"
#include "trade/engine/SignatureConfirmDelegate.h"
#include "trade/engine/SignatureDelegate.h"
#include "trade/engine/TradeProcessDelegate.h"

namespace platform {
class LocationManager;
class Timer;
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
    // A card presented in a way the card wait does not take (a swipe or insert wait answered
    // with a tap): the text names the ways the wait asks for.
    static constexpr const char* kCodeCardWayRefused = "FF41";
    static constexpr const char* kCodeCancelled = "FF20";
    static constexpr const char* kCodeConnect = "FF00";
    static constexpr const char* kCodeSend = "FF01";
    static constexpr const char* kCodeReceive = "FF02";
    static constexpr const char* kCodeConnectionUnknown = "FFFF";
    // What must be on disk before the request leaves (its trace number, the reversal it may
    // owe) could not be kept there: nothing was sent.
    static constexpr const char* kCodeNotKept = "FF37";
    // The trace number and the owed reversals may have been lost with a damaged store: nothing
    // is sent before a sign-in sets the trace again.
    static constexpr const char* kCodeNotesLost = "FF40";
    // A whole, signed answer that does not name the request it came back on (another trace,
    // terminal or earlier trade, or none): it is not read, and what it would have told stays
    // unknown.
    static constexpr const char* kCodeAnswerNotTheRequests = "FF46";
    // Every trace the last sign-in handed out has been taken: the phone signs in again.
    static constexpr const char* kCodeSignInAgain = "FF39";
    // The host's answer to a trade sent under a trace it has booked another request under
    // already: this trade moved nothing.
    static constexpr const char* kHostDuplicateTrace = "94";
    // Codes of the chip and contactless roads.
    static constexpr const char* kCodeEMVStartFailed = "FF06";      // start answered 0xFF
    static constexpr const char* kCodeEMVSelectionNeeded = "FF07";  // start offered an application list
    static constexpr const char* kCodeEMVStartUnknown = "FF08";     // start answered anything else
    static constexpr const char* kCodeEMVProcessFailed = "FF09";
    static constexpr const char* kCodeNoCardSequence = "FF10";       // online data without 5F34
    static constexpr const char* kCodeNoTrack2 = "FF11";             // online data without 57
    static constexpr const char* kCodeBadTLV = "FF12";               // online or issuer data is no TLV list
    static constexpr const char* kCodeEMVOffline = "FF13";           // continue answered 0
    static constexpr const char* kCodeChipDeclined = "FF16";         // host approved, chip completion did not
    static constexpr const char* kCodeNoFallback = "FF19";           // start or continue answered 0xFE
    static constexpr const char* kCodeEMVContinueFailed = "FF23";    // continue answered 0xFF or unknown
    static constexpr const char* kCodeEMVContinueDeclined = "FF33";  // continue answered 1
    static constexpr const char* kCodeQpbocDeclined = "FF25";        // contactless result 1
    static constexpr const char* kCodeQpbocOnline = "FF26";          // contactless result 2
    static constexpr const char* kCodeQpbocRecordsFull = "FF27";     // contactless result 0xFD
    static constexpr const char* kCodeQpbocFailed = "FF28";          // contactless result 0xFF
    static constexpr const char* kCodeQpbocInvalid = "FF29";         // contactless 0xA0, 0xFE and every unlisted result
    // The reprint's code for a printer that answered NO.
    static constexpr const char* kCodePrintFailed = "FFFF";
    // Paper out, as the reader reports it (compared upper-cased).
    static constexpr const char* kReaderPaperOut = "<8E31>";
    // The cardholder cancelled signing on the reader (compared upper-cased).
    static constexpr const char* kReaderSignCancelled = "<8E11>";

    // Chip result codes.
    static constexpr int32_t kEMVOk = 0x00;
    static constexpr int32_t kEMVGoOnline = 0x02;
    static constexpr int32_t kEMVApproved = 0xA0;
    static constexpr int32_t kEMVNoFallback = 0xFE;
    static constexpr int32_t kEMVFailed = 0xFF;
    static constexpr int32_t kQpbocApprovedOffline = 0x00;

    // The reader's signature: 30 seconds, no special code; the signature the host and the
    // slip get is 256 x 80 points.
    static constexpr int32_t kReaderSignSeconds = 30;
    static constexpr double kSignatureWidth = 256;
    static constexpr double kSignatureHeight = 80;
    // Responses handed to the chip: ASCII "00" for an approval, "01" for anything else.
    static constexpr const char* kChipResponseApproved = "3030";
    static constexpr const char* kChipResponseDeclined = "3031";

    // Card kinds the reader reports while waiting for a card.
    static constexpr int32_t kCardKindStripe = 0;
    static constexpr int32_t kCardKindChip = 1;
    static constexpr int32_t kCardKindContactless = 3;
    // The kinds a card wait asks for, as the reader's mask.
    static constexpr int32_t kCardMaskStripe = 1;
    static constexpr int32_t kCardMaskChip = 2;
    static constexpr int32_t kCardMaskContactless = 4;
    // The reader's answer to a card wait when a card is presented in a way the wait does not
    // take (compared upper-cased); elsewhere it means the card is no longer there.
    static constexpr const char* kReaderCardNotPresent = "<8E50>";
    // cardType values.
    static constexpr int32_t kCardTypeStripe = 0;
    static constexpr int32_t kCardTypeChip = 1;

    // A phone that gives no position within this time is treated as failing to find one.
    static constexpr double kLocationTimeoutSeconds = 20;

    using StartBlock = std::function<void()>;
    using ResultBlock = std::function<void(const TradeResult&)>;
    using ProgressBlock = std::function<void(const std::string&)>;
    using PrintCompletion = std::function<void()>;

    // The two data-object lists set in the reader before a chip transaction.
    static const std::vector<std::string>& onlineDOL();
    static const std::vector<std::string>& responseDOL();
    // The EMV transaction type (tag 9C) of a trade type.
    static uint8_t emvTransactionType(int32_t tradeType);
    // The request keys a chip's online data gives ("EMVCardNo", "track2", "EMVData",
    // "EMVDataLen"); the code to fail with when the data lacks a tag or is no TLV list.
    [[nodiscard]] static std::optional<std::string> fillChipRequest(const std::optional<platform::Bytes>& dol,
                                                                    platform::Json& request);
    // The phone's prompt for a card wait asking for `kinds` (a mask): "请刷卡", "请刷卡或插IC卡",
    // "请刷/插/挥卡".
    static std::string cardPrompt(int32_t kinds);
    // The failure of a card presented in a way a wait asking for `kinds` does not take: its text
    // names the ways asked ("FF18" for a swipe only, kCodeCardWayRefused for a swipe or an
    // insert); none when no code names them.
    static std::optional<std::string> cardWayRefusal(int32_t kinds);
    // The blank signature: a white, not opaque 256 x 80 point picture at two pixels a point.
    static std::shared_ptr<platform::Image> blankSignature();
    // The copy count as the reader's one byte: 1 to 255.
    static uint8_t printCopies(int64_t printCount);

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
    // The card kinds the card wait asks for; an answer of another kind fails the trade.
    int32_t waitedCardKinds = kCardMaskStripe | kCardMaskChip;
    // The reversal flag: set by a failure that came after the request was handed to the
    // connection, when the host may have acted on it. The trade classes that reverse copy
    // it into their result's needVoid.
    bool needReversal = false;

    // True once the trade has reported; later answers are dropped.
    bool hasEnded() const { return ended_.load(); }
    // True once the request has been handed to the connection.
    bool requestSent() const { return requestSent_; }

    // Runs the chain; the screen that made the trade calls it once.
    virtual void start();
    // The hold on the reader the trade already has from a card read made for it before its
    // start, one that left the card's flow open for the trade's next command: it passes to the
    // caller that starts the trade, whose hold ends at the trade's end. None when the trade
    // holds nothing.
    [[nodiscard]] virtual std::optional<ReaderHold> handOverReaderHold() { return std::nullopt; }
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
    // The chip road (entered from the card wait with a chip card).
    virtual void configOnlineDOL();
    virtual void configResponseDOL();
    virtual void startEMVTrade();
    virtual void emvProcess();
    virtual void emvContinueTrade();
    virtual void emvComplete(const KLC_EMVTradeComplete& complete);
    virtual void emvStop();
    // The contactless road: the reader approves offline and its last record goes to the host.
    virtual void startQpboc();
    virtual void startUploadLastQPBOCRecord();

    // ---- hooks: the answers of the steps ----
    virtual void processOpenDevice();
    virtual void processGetDeviceInfo(const KLC_DeviceInfo& info);
    virtual void processGetDateTime(const KLC_DateTime& dateTime);
    virtual void processWaitingCard(int32_t kind);
    virtual void processConfigOnlineDOL();
    virtual void processConfigResponseDOL();
    virtual void processStartEMVTrade(const KLC_EMVStartResult& result);
    virtual void processEMVProcess(const KLC_EMVProgress& progress);
    virtual void processEMVContinueTrade(const KLC_EMVResult& result);
    virtual void processEMVComplete(const KLC_EMVResult& result);
    virtual void processEMVStop();
    virtual void processQPbocResult(const KLC_QPOBCResult& result);
    virtual void processTCUploadSuccess(const TradeResult& child);
    virtual void processTCUploadFailed(const TradeResult& child);
    // The contactless record upload ended (either way): the sale is reported as approved
    // from the child's result.
    virtual void processQPbocUploadResult(const TradeResult& child, bool uploaded);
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
    // Paper reloaded: the kept slip is printed again, every copy from the first.
    void didPutPaper() override;
    // The operator gives up: by default the kept completion runs (the approval is reported
    // without a slip); the reprint overrides this to fail.
    void cancelPutPaper() override;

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
    // every step after them) do nothing. A failure after the request was handed to the
    // connection raises needReversal; a contact chip trade that fails first ends the reader's
    // chip transaction (unless the chain already did) and closes its connection, and reports
    // whatever the reader answers.
    void tradeFailed(const std::string& code);
    void tradeCompleted();
    // The same as tradeFailed, kept for the trades that name the chip transaction's end.
    void endEMVThenFail(const std::string& code);

    // Hand the result to onTradeSuccess / onTradeFailed in a later turn of the main queue,
    // keeping the trade alive until the callback has run; the callback is read when it runs.
    void postSuccess(const TradeResult& result);
    void postFailure(const TradeResult& result);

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

    // Hands the host's answer to the chip after a decoded reply (every chip-capable trade's
    // reply handler calls this). Stripe cards disconnect. Without issuer data ("EMVData"
    // absent or empty) a sale-like trade still runs the completion with the response code
    // only, while a trade with `completeWithoutIssuerData` false (void, balance) disconnects
    // and ends the EMV flow without a completion.
    void handOverIssuerData(bool completeWithoutIssuerData = true);
    // Ends the request in sendJson with "trans_type" (the trade type) and the origin and
    // terminal fields, and encodes it into sendData. A request that cannot be encoded fails
    // the trade and false comes back.
    [[nodiscard]] bool finishRequest();
    // Checks the reply MAC the reader computed, decodes the reply and matches it with the
    // request under answerRule(); only then is it put into receiveJson. On a bad MAC, a reply
    // that is no JSON or one that is not the request's the trade fails and false comes back.
    [[nodiscard]] bool acceptReply(const std::optional<platform::Bytes>& readerMac);
    // Matches a decoded answer with the request under answerRule() and only then puts it into
    // receiveJson; an answer that is not the request's fails the trade (kCodeAnswerNotTheRequests)
    // as a lost one would, and false comes back.
    [[nodiscard]] bool acceptAnswer(platform::Json answer);
    // What an answer must name to count for this trade's request: its trace and terminal, and
    // whatever more a trade whose answer carries an earlier record asks.
    virtual AnswerMatch::Rule answerRule() const { return AnswerMatch::naming(); }
    // The trade record for the reader's chip and contactless starts.
    KLC_EMVTradeInfo emvTradeInfo() const;
    // Starts the TC upload on the open connection with the certificate data (without the
    // leading byte of the completion's dol); a trade refused as a duplicate trace sends none.
    virtual void uploadTC(const platform::Bytes& tc);

    // Whether the host may have to undo this trade when its answer does not come: its
    // reversal is then kept from the moment the request is sent until its result says no
    // reversal is owed.
    virtual bool owesReversalOnceSent() const { return false; }
    // Takes the request's trace number under TraceRule, the one road every request takes it
    // by. None, the trade failed before anything is sent, while TradeNotesHold holds
    // (kCodeNotesLost), when the sign-in's block of traces is used up (kCodeSignInAgain), or
    // when the number cannot be kept on disk (kCodeNotKept).
    [[nodiscard]] std::optional<int64_t> takeTrace();
    // Puts a trace taken by takeTrace and the batch (or the previous trace) into the request;
    // false when the trade failed taking it.
    [[nodiscard]] bool putTraceAndBatch(platform::Json& request);
    [[nodiscard]] bool putTraceAndPrevious(platform::Json& request);

    // The print step: tells the print delegate, prints `lines` in the copy count of the
    // settings, and runs `completion` once printed. Paper out asks the operator to reload
    // (didPutPaper / cancelPutPaper); any other failure shows the error prompt and goes on
    // with processPrintFailed. A trade that has already reported (its approval waits for the
    // slip) may print too: its answers are taken until the completion has run.
    void runPrintStep(std::vector<KLC_PrintLineStu> lines, PrintCompletion completion);
    // A print that failed other than by paper out (`code` empty when the printer answered NO).
    // By default the completion runs: an approved trade is reported without a complete slip.
    // `completion` runs the step's completion at most once, however often it is called.
    virtual void processPrintFailed(const std::string& code, const PrintCompletion& completion);

    // Sends the position (texts, empty when there is none) to the member system; `done` runs
    // once whatever the answer.
    virtual void uploadLocation(const std::string& latitude, const std::string& longitude, std::function<void()> done);
    std::string amountInCents() const;
    // The one card wait of every trade: the phone's prompt for `kinds`, then the reader's wait
    // for a card of those kinds showing `cents`. A card the reader refuses as presented another
    // way, and a kind it reports that was not asked for, fail the trade with cardWayRefusal.
    void waitForCard(int32_t kinds, const std::string& cents);
    // The kind the reader found is one the card wait asked for.
    bool cardKindAsked(int32_t kind) const;
    // The card field of `pan` as the 8 bytes of the reader's PAN block (none without a pan).
    std::optional<platform::Bytes> cardField() const;

private:
    // The search's time-out, a timer on the main loop armed from there, unless the search
    // `attempt` has ended by then.
    void armLocationTimeout(uint64_t attempt);
    void stopLocating();
    void locationFound(const std::string& latitude, const std::string& longitude);
    void locationTimedOut();

    void requestReaderSignature();
    void requestPhoneSignature();
    void readerSignatureFailed(const std::string& code);
    // The print step is running and its answers count: started after the trade ended, or
    // the trade has not ended since.
    bool printAwaited() const;
    PrintCompletion printEnding();
    void dropPrintStepWithinChain();
    void printAnswered(bool printed);
    void printFailedWith(const std::string& code);
    void reportFailure(const std::string& code);
    void postResult(ResultBlock AbstractTrade::*callback, const TradeResult& result);
    void endChipThenReport(const std::string& code);

    std::atomic<bool> ended_{false};
    // The reversal kept when the request was sent, settled by the result.
    std::optional<PendingReversal::Entry> keptReversal_;
    // The request has been handed to the connection: a failure from then on may leave the
    // host having acted on it.
    bool requestSent_ = false;
    // The chain has ended the reader's chip transaction itself (emvStop).
    bool emvEnded_ = false;
    // The merchant data of the settings, read when the contactless upload starts.
    struct StoredMerchant {
        std::optional<std::string> merchantID, terminalID, merchantName;
    };
    StoredMerchant storedMerchant_;
    // The TC or contactless upload while it runs (its connection holds it only weakly).
    std::shared_ptr<AbstractTrade> childTrade_;
    std::vector<KLC_PrintLineStu> printLines_;
    PrintCompletion printCompletion_;
    // Set from the start of the print step until its completion has run.
    std::atomic<bool> printPending_{false};
    std::atomic<bool> printsAfterEnd_{false};
    // The position search under way; a search that ended leaves its time-out without effect.
    std::atomic<uint64_t> locationAttempt_{0};
    // The running search's time-out (main thread only).
    std::shared_ptr<platform::Timer> locationTimeout_;
};

}  // namespace pos
