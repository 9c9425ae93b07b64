#pragma once
// Signs the terminal in to the payment host: makes sure the reader holds a master key, sends
// the sign-in request (no MAC), loads the three work keys of the reply, downloads the EMV
// parameters when the host's versions differ from the reader's, and stores the trace and batch
// numbers and the merchant and terminal identifiers that every later host trade sends. A
// sign-in that could not install everything it carried ends failed, saying why.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "trade/engine/AbstractTrade.h"

namespace pos {

class EMVUpdate;
class KMSUpdateMasterKey;

class CheckInTrade : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 900;
    static constexpr const char* kCodeMasterKeyUpdateFailed = "FF21";
    static constexpr const char* kSignedIn = "00";
    // The sign-in was accepted but is not whole: the trace it handed out, or what the EMV
    // download owes, could not be kept in the settings (they cannot be read or written now).
    static constexpr const char* kCodeNotKeptAtSignIn = "FF42";
    // The sign-in was accepted but is not whole: the reader refused a work key or an EMV
    // record; the result's description adds the reader's own words.
    static constexpr const char* kCodeReaderRefused = "FF43";
    // User-defaults key: the hardware serials of the readers whose last EMV download did not
    // store every record.
    static constexpr const char* kDownloadOwedKey = "emvDownloadOwed";

    static std::shared_ptr<CheckInTrade> make();

    // The versions stored in the reader, from its device information (-1 until read).
    int32_t localEMVParaVer = -1;
    int32_t localEMVKeyVer = -1;

    // Clears the app's signed-in flag: it is set again only by a sign-in that installs
    // everything it carries.
    void start() override;
    void processOpenDevice() override;
    void processGetDeviceInfo(const KLC_DeviceInfo& info) override;
    void processGetDateTime(const KLC_DateTime& dateTime) override;
    void processDataRecv(const platform::Bytes& data) override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;
    // Ends the sign-in as cancelled, and the master-key load or page download running for it.
    void cancel() override;

    void queryKeyInfo();
    void processQueryKeyInfo(const KLC_MasterKey& info);
    void loadWorkKey();
    void processLoadKeySuccess();
    void checkEMVUpdate();
    void OnCheckEMVUpdateSuccess();

protected:
    CheckInTrade();
    // The sign-in sends no trace of its own, and its answer's "trace" is the first of the block
    // it hands out: the answer names the reader it signs in, and nothing else can name the
    // request.
    AnswerMatch::Rule answerRule() const override { return AnswerMatch::namingTerminal(); }

private:
    void updateMasterKey();
    void loadKey(size_t which);
    void emvUpdateEnded(const std::optional<std::string>& failure);
    // A reader failure while installing: the reader's refusal ends the sign-in as
    // kCodeReaderRefused, any other failure with its own code.
    FailedBlock installFailed();
    // Notes why the sign-in, accepted by the host, is not whole: its result is then a failure.
    void noteUnfinished(const std::string& failure);
    [[nodiscard]] std::optional<std::string> unfinished() const;
    [[nodiscard]] TradeResult failedResult(const std::string& code) const;
    // False when the sign-in's trace cannot be kept on disk: nothing after it is stored.
    [[nodiscard]] bool storeIdentifiers() const;
    // Writes the sign-in's trace, then lets go of the hold on trades (TradeNotesHold); false,
    // the hold kept, when the trace cannot be written.
    [[nodiscard]] bool storeTrace() const;
    [[nodiscard]] bool writeTrace(const platform::Json& value) const;
    [[nodiscard]] bool signedIn() const;
    [[nodiscard]] std::string readerSerial() const;
    void holdChildren(std::shared_ptr<KMSUpdateMasterKey> masterKeyUpdate, std::shared_ptr<EMVUpdate> emvUpdate);

    // The child trade that runs now; held here because the connection keeps its delegate
    // weakly. Let go once the child has reported. The children report on the reader's and the
    // connection's threads while a cancel comes from the main thread, hence the lock.
    std::mutex childrenLock_;
    std::shared_ptr<KMSUpdateMasterKey> masterKeyUpdate_;
    std::shared_ptr<EMVUpdate> emvUpdate_;
    // The three work keys are in the reader and its EMV stores hold the host's whole set.
    // Set on the reader's or the main thread, read at completion.
    std::atomic<bool> installedWhole_ = false;
    // Why an accepted sign-in is not whole, and the reader's status code when it refused.
    // Noted on the reader's or the main thread, read at completion.
    mutable std::mutex outcomeLock_;
    std::optional<std::string> unfinished_;
    std::optional<std::string> readerRefusal_;
};

}  // namespace pos
