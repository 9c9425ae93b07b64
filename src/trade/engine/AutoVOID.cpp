#include "trade/engine/AutoVOID.h"

#include "core/ServerCode.h"
#include "core/TradeError.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

const char* const kReversalTypeName = "冲正";

}  // namespace

std::shared_ptr<AutoVOID> AutoVOID::make() { return std::shared_ptr<AutoVOID>(new AutoVOID()); }

AutoVOID::AutoVOID() {
    tradeType = kTradeType;
    transtype = "01";
}

std::shared_ptr<AutoVOID> AutoVOID::makeAttempt() const { return make(); }

// ---- request ----

void AutoVOID::processGetDeviceInfo(const KLC_DeviceInfo& info) {
    if (keptTerminal && info.hardwareSN != keptTerminal) {
        log().log("kept reversal of trace %d belongs to another reader", oldTrace);
        wrongReader_ = true;
        readerInfo = info;
        tradeFailed(kCodeReversalFailed);
        return;
    }
    AbstractTrade::processGetDeviceInfo(info);
}

void AutoVOID::processGetDateTime(const KLC_DateTime& dateTime) {
    if (dateTime.date) sendJson["pos_date"] = *dateTime.date;
    if (dateTime.time) sendJson["pos_time"] = *dateTime.time;
    sendAttempt();
}

void AutoVOID::sendAttempt() {
    if (prepareData()) calcToServerMAC();
}

bool AutoVOID::prepareData() {
    if (!putTraceAndBatch(sendJson)) return false;
    traceTaken_ = true;
    TradeFields::put(sendJson, "business_code", businessCode);
    sendJson["old_trans_type"] = oldTransactionType;
    sendJson["old_trace"] = oldTrace;
    putOriginal();
    return finishRequest();
}

// A reversal kept by a release that did not keep them, or none kept, names its trade by its
// trace alone, in the batch the phone is in now: the host then matches it as narrowly as it
// can.
void AutoVOID::putOriginal() {
    const auto kept = PendingReversal::kept(terminal(), oldTrace);
    namedWhole_ = kept && kept->original.whole();
    if (!kept) return;
    const auto& original = kept->original;
    for (const auto& [key, value] :
         {std::pair{"old_amount", &original.amount}, std::pair{"old_pos_date", &original.date},
          std::pair{"old_pos_time", &original.time}})
        TradeFields::put(sendJson, key, value->empty() ? std::nullopt : std::optional(*value));
    if (!original.batch.empty()) sendJson["lBatchNo"] = original.batch;
}

std::string AutoVOID::terminal() const {
    return keptTerminal.value_or(TradeFields::text(sendJson, "psam_no").value_or(""));
}

// ---- reply ----

void AutoVOID::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

// An answer naming another trace or reader is not this attempt's: the attempt fails as one
// whose answer was lost, and the reversal stays owed.
void AutoVOID::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    if (!acceptReply(mac)) return;
    disconnect();
}

// ---- judging the answer ----

void AutoVOID::processTradeComplete() {
    const auto code = TradeFields::text(receiveJson, "return_code");
    if (code == kCodeMacRefused) {
        // The host took nothing: the reversal stays owed until keys both sides share (a
        // sign-in) let it through; more tries with these keys would get the same. The host's
        // text for its code tells the operator to sign in again.
        reportFailure(*code, ServerCode::sharedInstance()->getServerCodeDesc(*code));
        return;
    }
    if (code == kCodeRepeat) {
        const int32_t n = tryTimes++;
        if (n > kLastRepeatBefore) {
            processTradeFailed(kCodeReversalFailed);
            return;
        }
        nextAttempt();
        return;
    }
    if (!showsOriginalUndone(code.value_or(""))) {
        keepUnmatched(code.value_or(""));
        return;
    }
    (void)PendingReversal::forget(terminal(), oldTrace);
    TradeResult result = TradeFields::answered(sendJson, receiveJson, kReversalTypeName, kTradeType);
    result.pan = pan;
    result.oldTraceNumber = std::to_string(oldTrace);
    result.amount = amount;
    postSuccess(result);
}

// "00": the host undid the original, or found nothing left to undo. "25": the host found no
// trade by what the request named, which shows it unbooked only when that was all of the
// original (its batch, amount, date and time); otherwise it may be booked under a batch or block
// the request could not name. Any other answer (a refusal, a format error, a code the host does
// not give a reversal) says nothing of the original.
bool AutoVOID::showsOriginalUndone(const std::string& code) const {
    return code == kCodeUndone || (code == kCodeOriginalNotFound && namedWhole_);
}

// An answer that does not show the original undone: the reversal is kept (again, should it have
// been let go), and the operator is told that the trade may stand. The host would answer it the
// same way before every trade, so it waits for the next sign-in.
void AutoVOID::keepUnmatched(const std::string& code) {
    log().log("reversal of trace %d not matched: kept", oldTrace);
    (void)PendingReversal::holdUntilSignIn({terminal(), oldTrace, oldTransactionType});
    reportFailure(code, kOriginalMayStandText);
}

// Only an attempt whose request left the phone counts as a try: one that could not be sent
// (a reader without the MAC key before the sign-in, a reader not there) gives its trace number
// back and ends the run, and the reversal stays kept for the next trade or sign-in.
void AutoVOID::processTradeFailed(const std::string& code) {
    if (!requestSent() && !wrongReader_) {
        if (traceTaken_) {
            if (const auto trace = TradeFields::trace(sendJson, "trace")) TradeFields::giveBackTrace(*trace);
        }
        reportFailure(code, TradeError::getTradeErrorDesc(code));
        return;
    }
    const int32_t n = tryTimes++;
    if (n <= kLastRepeatBefore && !wrongReader_) {
        nextAttempt();
        return;
    }
    reportFailure(code, TradeError::getTradeErrorDesc(code));
}

void AutoVOID::reportFailure(const std::string& lastCode, const std::string& why) {
    // The code says the reversal failed; the text says why the last attempt did.
    TradeResult result =
        TradeFields::failed(lastCode, kReversalTypeName, kTradeType, TradeFields::integer(sendJson, "trace"));
    result.returnCode = kCodeReversalFailed;
    result.resultDescription = why;
    postFailure(result);
}

// The next attempt keeps what the steps before the first request learned ("psam_no",
// "pos_date", "pos_time") and takes a fresh trace number and connection.
void AutoVOID::nextAttempt() {
    log().log("Try Times:%d", tryTimes);
    auto next = makeAttempt();
    next->ip = ip;
    next->port = port;
    next->certificate = certificate;
    next->deviceInfo = deviceInfo;
    next->networkDelegate = networkDelegate;
    next->onTradeStart = onTradeStart;
    next->onTradeProgress = onTradeProgress;
    next->onTradeSuccess = onTradeSuccess;
    next->onTradeFailed = onTradeFailed;
    next->amount = amount;
    next->tradeOrin = tradeOrin;
    next->tradeOrinKey = tradeOrinKey;
    next->reader = reader ? reader : ReaderManager::sharedInstance();
    next->readerInfo = readerInfo;
    next->hasLocation = hasLocation;
    next->sendJson = sendJson;
    next->oldTransactionType = oldTransactionType;
    next->oldTrace = oldTrace;
    next->businessCode = businessCode;
    next->keptTerminal = keptTerminal;
    next->tryTimes = tryTimes;
    attempt_ = next;
    next->sendAttempt();
}

}  // namespace pos
