/*
 * Uploads one offline record to the host and deletes it from the reader once the host has settled
 * it. The request is built from the record, its MAC is calculated, and the reply's MAC must be
 * accepted before the return code is read. An accepted record is deleted; one refused for good is
 * first kept among the refused and then deleted; any other stays on the reader. recordLeftReader_
 * tells the trades that run several uploads whether to go on, and sendJson and receiveJson are
 * kept because the final result is built from them.
 */
#include "trade/engine/QPbocUploadTrade.h"

#include "core/ServerCode.h"
#include "core/StringUtil.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/RefusedQPbocRecords.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

const char* const kAccepted = "00";

}  // namespace

std::shared_ptr<QPbocUploadTrade> QPbocUploadTrade::make() {
    return std::shared_ptr<QPbocUploadTrade>(new QPbocUploadTrade());
}

// Copies the connection settings and the start and progress callbacks of the parent. The success
// and failure callbacks, hardSN and businessCode are left to the caller, who must set them before
// start, since the request is built there.
std::shared_ptr<QPbocUploadTrade> QPbocUploadTrade::makeFor(const AbstractTrade& parent,
                                                            const KLC_QPOBCReadRecord& record, bool latest) {
    auto upload = make();
    upload->qpbocResult = record;
    upload->latest = latest;
    upload->reader = parent.reader;
    upload->deviceInfo = parent.deviceInfo;
    upload->ip = parent.ip;
    upload->port = parent.port;
    upload->certificate = parent.certificate;
    upload->tradeOrin = parent.tradeOrin;
    upload->tradeOrinKey = parent.tradeOrinKey;
    upload->onTradeStart = parent.onTradeStart;
    upload->onTradeProgress = parent.onTradeProgress;
    return upload;
}

// The result for a run that had no single record to report: it carries neither card number nor
// amount.
TradeResult QPbocUploadTrade::allUploaded() {
    TradeResult result;
    result.transactionResult = 0;
    result.transactionTypeName = kTypeName;
    result.transactionType = kTradeType;
    result.returnCode = kAccepted;
    result.resultDescription = ServerCode::sharedInstance()->getServerCodeDesc(kAccepted);
    result.needVoid = false;
    return result;
}

QPbocUploadTrade::QPbocUploadTrade() {
    tradeType = kTradeType;
    transtype = "02";
}

void QPbocUploadTrade::start() {
    // A request that cannot be built ends the trade here, before any MAC is calculated.
    if (!prepareData()) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    calcToServerMAC();
}

bool QPbocUploadTrade::prepareData() {
    const KLC_QPOBCReadRecord record = qpbocResult.value_or(KLC_QPOBCReadRecord{});
    const platform::Bytes data = record.record.value_or(platform::Bytes{});
    // Kept apart from the request because both results show them later.
    pan = record.pan;
    amount = record.amount;

    platform::Json request = platform::Json::object();
    TradeFields::put(request, "psam_no", hardSN);
    // The century is put in front, so a record date of 240506 is sent as 20240506.
    if (record.date) request["pos_date"] = "20" + *record.date;
    TradeFields::put(request, "pos_time", record.time);
    TradeFields::put(request, "pan", record.pan);
    TradeFields::put(request, "EMVCardNo", record.panSn);
    TradeFields::put(request, "amount", record.amount);
    request["EMVDataLen"] = 0;
    request["EMVData"] = "";
    request["EMVTC"] = StringUtil::nsdata2HexStr(data);
    // This counts the bytes of the record, not the characters of the hex text: 100 bytes give 200
    // characters and a length of 100.
    request["EMVTCLen"] = data.size();
    request["term_ret_code"] = "00";
    if (!putTraceAndPrevious(request)) return false;
    if (const auto batch = TradeFields::batchNumber()) request["lBatchNo"] = *batch;
    TradeFields::put(request, "business_code", businessCode);
    request["trans_type"] = kTradeType;
    TradeFields::putOriginAndTerminal(request, tradeOrin, tradeOrinKey);
    // Stored before encoding, so that a failure in encoding can still report the trace of this
    // request.
    sendJson = std::move(request);

    auto body = RequestEnvelope::encode(sendJson);
    if (!body) return false;
    sendData = std::move(*body);
    return true;
}

void QPbocUploadTrade::processDataRecv(const platform::Bytes& data) {
    // The base class takes in the reply first; the MAC check follows on what it received.
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

void QPbocUploadTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    // A reply that is not accepted stops here, so its return code can never cause a delete.
    if (!acceptReply(mac)) return;
    processServerRespResult();
}

// A record refused for good is kept as refused before it leaves the reader: sent again it
// would be refused again, and nothing would ever collect it. One that cannot be kept so stays
// on the reader, as does one refused for a reason that may pass.
void QPbocUploadTrade::processServerRespResult() {
    // A reply without a return code gives an empty text, which is not the accepted code, so the
    // record is not deleted as accepted.
    const std::string code = TradeFields::text(receiveJson, "return_code").value_or("");
    if (code == kAccepted) {
        processDeleteTerminalRecord();
        return;
    }
    if (RefusedQPbocRecords::refusesForGood(code)) {
        if (RefusedQPbocRecords::keep(qpbocResult.value_or(KLC_QPOBCReadRecord{}), code)) {
            // Set before the delete starts, because a failing delete reports through
            // processTradeFailed, which reads this flag.
            hostRefusedForGood_ = true;
            processDeleteTerminalRecord();
            return;
        }
        log().log("the refused record could not be kept as refused: it stays on the reader");
    }
    // Reached without a delete, so recordLeftReader_ stays unset and a run of several uploads
    // stops at this record.
    platform::DispatchQueue::main()->async(guarded([](AbstractTrade& t) { t.disconnect(); }));
}

void QPbocUploadTrade::processDeleteTerminalRecord() {
    reader->KLA_QPBOCDelOneRecord(
        latest ? kLatestIndex : kOldestIndex, guardedAnswer<bool>([](AbstractTrade& t, const bool&) {
            // Set only when the reader has answered the delete, and before the disconnect is
            // queued, so the parent finds it set when the upload ends.
            static_cast<QPbocUploadTrade&>(t).recordLeftReader_ = true;
            QPbocRecordCount::sharedInstance()->minusQPbocRecourdCount();
            // Socket operations belong to the main thread.
            platform::DispatchQueue::main()->async(
                static_cast<QPbocUploadTrade&>(t).guarded([](AbstractTrade& trade) { trade.disconnect(); }));
        }),
        readerFailed());
}

void QPbocUploadTrade::processTradeComplete() {
    TradeResult result = TradeFields::answered(sendJson, receiveJson, kTypeName, kTradeType);
    TradeFields::putIssuer(result, receiveJson);
    // Card number and amount come from the reader's record, not from the host's reply.
    result.pan = pan;
    result.amount = amount;
    postSuccess(result);
}

// Once the host's refusal for good has been read, it is this upload's outcome whatever fails
// after it (the reader's delete): the result carries the host's code, and the later fault's
// words after the host's.
void QPbocUploadTrade::processTradeFailed(const std::string& code) {
    TradeResult result = TradeFields::failed(code, kTypeName, kTradeType, TradeFields::integer(sendJson, "trace"));
    if (hostRefusedForGood_) {
        // The fault's words are saved first, because the next line replaces the whole result with
        // one built from the host's reply.
        const std::string fault = result.resultDescription.value_or("");
        result = TradeFields::answered(sendJson, receiveJson, kTypeName, kTradeType);
        // Marks the result as failed, where a completed run carries 0.
        result.transactionResult = 1;
        result.resultDescription = result.resultDescription.value_or("") + "\n" + fault;
    }
    result.pan = pan;
    postFailure(result);
}

}  // namespace pos
