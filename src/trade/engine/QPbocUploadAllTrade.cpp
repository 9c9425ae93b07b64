#include "trade/engine/QPbocUploadAllTrade.h"

#include "reader/command/ReaderManager.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/QPbocUploadTrade.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

// Every record is read from the newest position; once it is uploaded and deleted the next
// one takes its place.
constexpr uint8_t kRecordIndex = QPbocUploadTrade::kLatestIndex;

}  // namespace

std::shared_ptr<QPbocUploadAllTrade> QPbocUploadAllTrade::make() {
    return std::shared_ptr<QPbocUploadAllTrade>(new QPbocUploadAllTrade());
}

QPbocUploadAllTrade::QPbocUploadAllTrade() { transtype = "02"; }

void QPbocUploadAllTrade::processGetDeviceInfo(const KLC_DeviceInfo& info) {
    hardSN = info.hardwareSN;
    readerInfo = info;
    reader->KLA_QPBOCGetRecordNum(
        guardedAnswer<std::string>([](AbstractTrade& t, const std::string& count) {
            static_cast<QPbocUploadAllTrade&>(t).processQPBOCGetRecordNum(TradeFields::integer(count));
        }),
        readerFailed());
}

void QPbocUploadAllTrade::processQPBOCGetRecordNum(int32_t count) {
    totalCount = count;
    if (count == 0) {
        tradeCompleted();
        return;
    }
    QPbocRecordCount::sharedInstance()->setQPbocRecordCount(count);
    startUpload();
}

void QPbocUploadAllTrade::startUpload() {
    currentUploadRecordIndex = kRecordIndex;
    readCurrentRecord();
}

void QPbocUploadAllTrade::readCurrentRecord() {
    if (currentUploadRecordIndex > totalCount) {
        tradeCompleted();
        return;
    }
    reader->KLA_QPBOCReadRecord(static_cast<uint8_t>(currentUploadRecordIndex),
                                guardedAnswer<KLC_QPOBCReadRecord>([](AbstractTrade& t, const KLC_QPOBCReadRecord& r) {
                                    static_cast<QPbocUploadAllTrade&>(t).processQPBOCReadRecord(r);
                                }),
                                readerFailed());
}

// The delete names the index the record was read from, so the record that leaves the reader
// is the one the host has just accepted.
void QPbocUploadAllTrade::processQPBOCReadRecord(const KLC_QPOBCReadRecord& record) {
    auto upload = QPbocUploadTrade::makeFor(*this, record, currentUploadRecordIndex == QPbocUploadTrade::kLatestIndex);
    upload->hardSN = hardSN;
    upload->businessCode = businessCode;
    auto self = std::static_pointer_cast<QPbocUploadAllTrade>(shared_from_this());
    upload->onTradeSuccess = [self](const TradeResult& result) { self->uploadEnded(result); };
    upload->onTradeFailed = [self](const TradeResult& result) { self->uploadEnded(result); };
    upload_ = upload;
    upload->start();
}

// A record the host accepted, or refused for good, has left the reader: the next takes its
// place. Anything else stops the run with the record still there.
void QPbocUploadAllTrade::uploadEnded(const TradeResult& result) {
    const bool left = upload_ && upload_->recordLeftReader();
    upload_.reset();
    if (!left) {
        tradeFailed(result.returnCode.value_or(""));
        return;
    }
    --totalCount;
    readCurrentRecord();
}

void QPbocUploadAllTrade::processTradeComplete() { postSuccess(QPbocUploadTrade::allUploaded()); }

void QPbocUploadAllTrade::processTradeFailed(const std::string& code) {
    postFailure(TradeFields::failed(code, QPbocUploadTrade::kTypeName, QPbocUploadTrade::kTradeType, 0));
}

}  // namespace pos
