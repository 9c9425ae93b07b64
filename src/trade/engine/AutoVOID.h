#pragma once
// The reversal: asks the payment host to undo a trade whose outcome the terminal cannot trust
// (old trace and old trade type). No card: after the reader's identity and clock it sends its
// request; a "96" answer or a failure after the request left sends a new request with a fresh
// trace number on a new connection, four requests in all, then it gives up with "FF15". An
// attempt that could not be sent, or an "A0" answer (the host could not check the MAC), ends
// it with "FF15" at once; a kept reversal then stays kept. The request names the original by
// what its kept entry holds of it ("old_amount", "old_pos_date", "old_pos_time", and its batch
// as "lBatchNo") beside its trace, so that the host undoes that trade alone. An answer counts
// only when it names the attempt's trace and reader; one naming others is taken as lost. Only
// "00" lets the reversal go, and the host's "not found" when the reversal named all of the
// original: any other answer, or a "not found" to one that did not (kept by an older release,
// or none kept), leaves it kept and fails with "FF15", telling the operator that the trade may
// stand.
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"

namespace pos {

class AutoVOID : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 904;
    static constexpr const char* kCodeReversalFailed = "FF15";
    // The host asks for the reversal again.
    static constexpr const char* kCodeRepeat = "96";
    // The host could not check the request's MAC and took nothing.
    static constexpr const char* kCodeMacRefused = "A0";
    // The host finds no trade the reversal names.
    static constexpr const char* kCodeOriginalNotFound = "25";
    // The host undid the original, or found it with nothing left to undo.
    static constexpr const char* kCodeUndone = "00";
    // Attempts that may end in "96" or a failure before the one that ends the reversal.
    static constexpr int32_t kLastRepeatBefore = 2;
    // What the operator reads of a reversal still owed: its trade may stand.
    static constexpr const char* kOwedTypeName = "冲正未完成";
    static constexpr const char* kOriginalMayStandText = "原交易可能仍有效,请在交易记录中查询,勿重复交易";

    static std::shared_ptr<AutoVOID> make();

    int32_t oldTransactionType = 0;
    int32_t tryTimes = 0;
    int32_t oldTrace = 0;
    std::optional<std::string> businessCode;
    // A kept reversal (PendingReversal) goes only through the reader it was made on: another
    // reader ends it at once with "FF15" and nothing is sent.
    std::optional<std::string> keptTerminal;

    void processGetDeviceInfo(const KLC_DeviceInfo& info) override;
    void processGetDateTime(const KLC_DateTime& dateTime) override;
    // Builds one attempt's request into sendData; false (after failing the attempt with
    // "FF32") when it cannot be written.
    [[nodiscard]] bool prepareData();
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

protected:
    AutoVOID();
    // A fresh trade object for the next attempt (tests make their own kind).
    virtual std::shared_ptr<AutoVOID> makeAttempt() const;

private:
    void nextAttempt();
    // Fails the reversal with "FF15" and the text of what ended the last attempt: a failure
    // code's text, or the host's text for a code it answered.
    void reportFailure(const std::string& lastCode, const std::string& why);
    void sendAttempt();
    void putOriginal();
    // The reader this reversal goes through: the kept one, else the request's.
    std::string terminal() const;
    // True for the host's answers that show the original undone or never booked; only these
    // let a reversal go.
    bool showsOriginalUndone(const std::string& code) const;
    // An answer that does not show the original undone: the reversal stays kept.
    void keepUnmatched(const std::string& code);

protected:
    // The answer names this attempt's trace and reader.
    AnswerMatch::Rule answerRule() const override { return AnswerMatch::naming(); }

private:

    // An attempt after the first runs in a fresh object, since a trade object reports once;
    // this one holds it because its connection keeps its delegate weakly.
    std::shared_ptr<AutoVOID> attempt_;
    bool wrongReader_ = false;
    // This attempt has taken a trace number for its request.
    bool traceTaken_ = false;
    // This attempt's request named the original by all that its kept entry holds of it.
    bool namedWhole_ = false;
};

}  // namespace pos
