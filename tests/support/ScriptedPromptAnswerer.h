/*
 * Plays several of the trade's delegate roles in one object, so a test can pass the same instance
 * for each of them. A callback first notes itself through record(), and a prompt then looks up its
 * Reply field and calls the receiver or the trade before it returns. The call list is guarded by a
 * mutex and the thread flag is atomic, but the Reply fields and the values sent with them have no
 * lock, so set them before a prompt can arrive on another thread.
 */
#pragma once
// Stands in for the trade screens: answers a trade's prompts the way a test scripts them
// (answer, cancel or stay silent), and records every call with whether it came on the main
// thread.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "trade/engine/NetworkDelegate.h"
#include "trade/engine/PrinterDelegate.h"
#include "trade/engine/ReceiptSMSDelegate.h"
#include "trade/engine/SignatureConfirmDelegate.h"
#include "trade/engine/SignatureDelegate.h"

namespace test {

class ScriptedPromptAnswerer : public pos::SignatureDelegate,
                               public pos::SignatureConfirmDelegate,
                               public pos::ReceiptSMSDelegate,
                               public pos::NetworkDelegate,
                               public pos::PrinterDelegate {
public:
    // Silent matches neither branch in the prompt handlers: the call is recorded and nothing is
    // called back.
    enum class Reply { Answer, Cancel, Silent };

    // How each prompt is answered.
    Reply signature = Reply::Answer;
    std::shared_ptr<platform::Image> signatureImage;
    Reply confirmation = Reply::Answer;
    Reply receipt = Reply::Answer;
    // Passed on as it stands; left empty, the receipt prompt is still answered, but without a
    // number.
    std::optional<std::string> receiptTelephone;
    Reply putPaper = Reply::Cancel;  // Answer: paper reloaded; Cancel: give up

    // Every call in order, e.g. "signature", "receipt", "willConnect 901".
    std::vector<std::string> calls() const {
        // Returns a copy made under the lock, so a test can walk it while further calls are
        // recorded.
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    // Compares whole entries: "willConnect" does not find "willConnect 901". The lock is taken
    // inside calls(); holding it here as well would deadlock, as the mutex is not recursive.
    bool has(const std::string& call) const {
        const auto all = calls();
        return std::find(all.begin(), all.end(), call) != all.end();
    }
    // False once any call came on a thread other than the main thread.
    bool allOnMain() const { return allOnMain_.load(); }

    void tradeRequestSignature(const std::shared_ptr<pos::TradeProcessDelegate>& trade,
                               const std::shared_ptr<pos::SignatureCompleteDelegate>& receiver) override {
        // Recorded before the reply, with the lock already released: a prompt raised from inside
        // the reply can record itself and is listed after this one.
        record("signature");
        if (signature == Reply::Answer) receiver->didSignature(signatureImage);
        if (signature == Reply::Cancel) trade->cancel();
    }
    void tradeRequestConfirmSignature(const std::shared_ptr<pos::TradeProcessDelegate>& trade,
                                      const std::shared_ptr<pos::SignatureConfirmCompleteDelegate>& receiver,
                                      const std::shared_ptr<platform::Image>& image) override {
        record("confirmSignature");
        // Confirms with the very image it was shown, not with signatureImage.
        if (confirmation == Reply::Answer) receiver->didSignatureConfirm(image);
        if (confirmation == Reply::Cancel) trade->cancel();
    }
    void tradeRequestReceiptSMS(const std::shared_ptr<pos::TradeProcessDelegate>& trade,
                                const std::shared_ptr<pos::ReceiptSMSCompleteDelegate>& receiver) override {
        record("receipt");
        if (receipt == Reply::Answer) receiver->didReceiptSMS(receiptTelephone);
        if (receipt == Reply::Cancel) trade->cancel();
    }
    void willConnectNetwork(int32_t tradeType) override { record("willConnect " + std::to_string(tradeType)); }
    void didConnectNetwork(int32_t tradeType) override { record("didConnect " + std::to_string(tradeType)); }
    void tradeWillPrintSlip(const std::shared_ptr<pos::TradeProcessDelegate>&) override { record("willPrint"); }
    void tradeDidPrintSlip(const std::shared_ptr<pos::TradeProcessDelegate>&) override { record("didPrint"); }
    void tradeRequestPutPaper(const std::shared_ptr<pos::TradeProcessDelegate>&,
                              const std::shared_ptr<pos::PutPaperCompleteDelegate>& receiver) override {
        record("putPaper");
        if (putPaper == Reply::Answer) receiver->didPutPaper();
        // Giving up on paper is told to the receiver, whereas the other prompts cancel the trade
        // itself.
        if (putPaper == Reply::Cancel) receiver->cancelPutPaper();
    }
    void tradePrintSlipError(const std::shared_ptr<pos::TradeProcessDelegate>&, const std::string& code,
                             const std::string&) override {
        // Keeps the code alone; the message text is dropped.
        record("printError " + code);
    }

private:
    void record(const std::string& call) {
        // Only ever cleared, so one call off the main thread shows for the rest of the object's
        // life.
        if (!platform::RunLoop::isMainThread()) allOnMain_ = false;
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back(call);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::atomic<bool> allOnMain_{true};
};

}  // namespace test
