/*
 * Fetches the record at index 1 from the reader and passes it to a one-record upload. It skips the
 * base chain: start goes straight to the record count, the count leads to the read, and the read
 * starts the upload. Failures up to the read are reported by this trade itself, while later
 * results are passed on unchanged through the callbacks.
 */
#include "trade/engine/QPbocUploadLastTrade.h"

#include "platform/foundation/Log.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/QPbocUploadTrade.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

// The newest stored record.
constexpr uint8_t kLastRecordIndex = 1;

}  // namespace

std::shared_ptr<QPbocUploadLastTrade> QPbocUploadLastTrade::make() {
    return std::shared_ptr<QPbocUploadLastTrade>(new QPbocUploadLastTrade());
}

QPbocUploadLastTrade::QPbocUploadLastTrade() { transtype = "02"; }

// A reader that cannot count or read its records ends this trade with one code: nothing
// was sent, and the sale that started it must not wait for ever.
void QPbocUploadLastTrade::start() {
    auto self = std::static_pointer_cast<QPbocUploadLastTrade>(shared_from_this());
    // Without a reader there is nothing to ask, so the trade fails with the same code as a failed
    // read.
    if (!reader) {
        tradeFailed(kCodeReadRecordFailed);
        return;
    }
    reader->KLA_QPBOCGetRecordNum(guardedAnswer<std::string>([](AbstractTrade& t, const std::string& count) {
                                      static_cast<QPbocUploadLastTrade&>(t).processQPBOCGetRecordNum(TradeFields::integer(count));
                                  }),
                                  [self](const std::string& code, const std::string&) {
                                      // The reader's own code goes only to the log; the caller
                                      // gets kCodeReadRecordFailed.
                                      log().log("record count failed: %s", platform::Logger::excerpt(code).c_str());
                                      self->tradeFailed(kCodeReadRecordFailed);
                                  });
}

void QPbocUploadLastTrade::processQPBOCGetRecordNum(int32_t count) {
    // The count is stored before the upload starts, because a successful delete then takes one off
    // it.
    QPbocRecordCount::sharedInstance()->setQPbocRecordCount(count);
    auto self = std::static_pointer_cast<QPbocUploadLastTrade>(shared_from_this());
    reader->KLA_QPBOCReadRecord(
        kLastRecordIndex, guardedAnswer<KLC_QPOBCReadRecord>([](AbstractTrade& t, const KLC_QPOBCReadRecord& record) {
            static_cast<QPbocUploadLastTrade&>(t).processQPBOCReadRecord(record);
        }),
        [self](const std::string& code, const std::string&) {
            log().log("reading the last record failed: %s", platform::Logger::excerpt(code).c_str());
            self->tradeFailed(kCodeReadRecordFailed);
        });
}

// The upload reports straight to whoever configured this trade.
void QPbocUploadLastTrade::processQPBOCReadRecord(const KLC_QPOBCReadRecord& record) {
    auto upload = QPbocUploadTrade::makeFor(*this, record, true);
    upload->hardSN = hardSN;
    upload->businessCode = businessCode;
    // makeFor does not copy the network delegate, so it is set here, before start.
    upload->networkDelegate = networkDelegate;
    auto self = std::static_pointer_cast<QPbocUploadLastTrade>(shared_from_this());
    upload->onTradeSuccess = [self](const TradeResult& result) {
        // upload_ holds the upload and its callbacks hold this trade; dropping the upload breaks
        // that circle. It happens before the caller's callback, which may be unset.
        self->upload_.reset();
        if (self->onTradeSuccess) self->onTradeSuccess(result);
    };
    upload->onTradeFailed = [self](const TradeResult& result) {
        self->upload_.reset();
        if (self->onTradeFailed) self->onTradeFailed(result);
    };
    upload_ = upload;
    upload->start();
}

void QPbocUploadLastTrade::processTradeFailed(const std::string& code) {
    // The trace is 0 because no request was made by this trade.
    postFailure(TradeFields::failed(code, QPbocUploadTrade::kTypeName, QPbocUploadTrade::kTradeType, 0));
}

}  // namespace pos
