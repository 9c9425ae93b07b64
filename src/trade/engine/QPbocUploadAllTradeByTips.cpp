/*
 * Runs in two halves with a rest between them: reading fills records_ from the reader, and
 * startUpload later empties it from the end, one child upload at a time. phase_ moves from Reading
 * to Listed to Uploading and never back, which is what allows a single upload run. The list and
 * the phase are guarded by recordsLock_, and the screen gets copies of the records on the main
 * queue. Each child's end comes back to uploadEnded, which either starts the next record or fails
 * the trade.
 */
#include "trade/engine/QPbocUploadAllTradeByTips.h"

#include "platform/foundation/DispatchQueue.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/QPbocUploadTrade.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

// The format must hold exactly one %d; a text longer than the buffer is cut.
std::string numbered(const char* format, int32_t number) {
    char text[128];
    snprintf(text, sizeof text, format, number);
    return text;
}

}  // namespace

std::shared_ptr<QPbocUploadAllTradeByTips> QPbocUploadAllTradeByTips::make() {
    return std::shared_ptr<QPbocUploadAllTradeByTips>(new QPbocUploadAllTradeByTips());
}

QPbocUploadAllTradeByTips::QPbocUploadAllTradeByTips() { transtype = "02"; }

// Returns a copy, so the caller can go through it while the trade changes the list.
std::vector<KLC_QPOBCReadRecord> QPbocUploadAllTradeByTips::qpbocRecords() const {
    std::lock_guard<std::mutex> guard(recordsLock_);
    return records_;
}

// The screen is held weakly and looked up only when the block runs on the main queue: a screen
// closed by then is skipped. The block owns the trade until it has run.
void QPbocUploadAllTradeByTips::tellScreen(std::function<void(GetQPbocRecordDelegate&)> call) {
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, call = std::move(call)] {
        auto& trade = static_cast<QPbocUploadAllTradeByTips&>(*self);
        if (auto screen = trade.getQPbocRecordDelegate.lock()) call(*screen);
    });
}

// ---- reading ----

void QPbocUploadAllTradeByTips::processGetDeviceInfo(const KLC_DeviceInfo& info) {
    hardSN = info.hardwareSN;
    readerInfo = info;
    reader->KLA_QPBOCGetRecordNum(
        guardedAnswer<std::string>([](AbstractTrade& t, const std::string& count) {
            t.progressMessage("获取脱机流水数目");
            static_cast<QPbocUploadAllTradeByTips&>(t).processQPBOCGetRecordNum(TradeFields::integer(count));
        }),
        readerFailed());
}

void QPbocUploadAllTradeByTips::processQPBOCGetRecordNum(int32_t count) {
    qpbocRecordCounts = count;
    tellScreen([count](GetQPbocRecordDelegate& screen) { screen.onGetQPbocRecordCount(count); });
    QPbocRecordCount::sharedInstance()->setQPbocRecordCount(count);
    // Reading starts at the highest index and counts down, so index 1 ends up last in the list.
    // With a count of 3 the list holds the records of indexes 3, 2 and 1.
    currentReadRecordIndex = count;
    if (count < 1) {
        listed();
        return;  // nothing to upload: the trade rests
    }
    readRecord(currentReadRecordIndex);
}

void QPbocUploadAllTradeByTips::readRecord(int32_t index) {
    reader->KLA_QPBOCReadRecord(static_cast<uint8_t>(index),
                                guardedAnswer<KLC_QPOBCReadRecord>([](AbstractTrade& t, const KLC_QPOBCReadRecord& r) {
                                    static_cast<QPbocUploadAllTradeByTips&>(t).processQPBOCReadRecord(r);
                                }),
                                readerFailed());
}

void QPbocUploadAllTradeByTips::processQPBOCReadRecord(const KLC_QPOBCReadRecord& record) {
    {
        std::lock_guard<std::mutex> guard(recordsLock_);
        records_.push_back(record);
    }
    tellScreen([record](GetQPbocRecordDelegate& screen) { screen.onGetAQPbocRecord(record); });
    // The index goes down before the progress text is made: of 3 records, the first leaves the
    // index at 2 and is shown as number 1.
    --currentReadRecordIndex;
    progressMessage(numbered("获取第%d条脱机流水", qpbocRecordCounts - currentReadRecordIndex));
    if (currentReadRecordIndex > 0) {
        readRecord(currentReadRecordIndex);
        return;
    }
    listed();
}

void QPbocUploadAllTradeByTips::listed() {
    std::vector<KLC_QPOBCReadRecord> records;
    {
        std::lock_guard<std::mutex> guard(recordsLock_);
        // The phase changes under the same lock as the copy is taken, and before the screen is
        // told, so a press that follows the call finds the list ready. An empty list gets here
        // too.
        phase_ = Phase::Listed;
        records = records_;
    }
    tellScreen([records](GetQPbocRecordDelegate& screen) { screen.onGetQPbocRecordComplete(records); });
}

// ---- uploading ----

// Only a listed run uploads, and only once: a press while the records are read or uploaded
// would send a record twice, or one the reader no longer holds. The position comes from the
// list as it is now, so it never points past its end.
bool QPbocUploadAllTradeByTips::startUpload() {
    if (hasEnded()) return false;
    {
        std::lock_guard<std::mutex> guard(recordsLock_);
        // Check and change happen under one lock, so of two presses at once only one gets through.
        if (phase_ != Phase::Listed) return false;
        phase_ = Phase::Uploading;
        uploadTotal_ = static_cast<int32_t>(records_.size());
    }
    progressMessage("开始上送非接流水");
    // For an empty list this is -1, getNextRecord finds nothing, and the run completes at once.
    currentUploadRecordIndex = uploadTotal_ - 1;
    UploadQPbocRecord();
    return true;
}

std::optional<KLC_QPOBCReadRecord> QPbocUploadAllTradeByTips::getNextRecord() {
    std::lock_guard<std::mutex> guard(recordsLock_);
    // A position outside the list is the normal end of the run, reached when the index drops to -1
    // after the last upload.
    if (currentUploadRecordIndex < 0 || currentUploadRecordIndex >= static_cast<int32_t>(records_.size()))
        return std::nullopt;
    return records_[static_cast<size_t>(currentUploadRecordIndex)];
}

// The list's last record is the reader's index 1; once deleted, the next takes its place, so
// every delete names index 1, the index the record stands at.
void QPbocUploadAllTradeByTips::UploadQPbocRecord() {
    const auto record = getNextRecord();
    if (!record) {
        tradeCompleted();
        return;
    }
    // With 3 records the index runs 2, 1, 0 and the texts count 1, 2, 3. uploadTotal_ is used
    // because the list itself shrinks on the way.
    progressMessage(numbered("上送第%d条脱机流水", uploadTotal_ - currentUploadRecordIndex));
    auto upload = QPbocUploadTrade::makeFor(*this, *record, true);
    upload->hardSN = hardSN;
    upload->businessCode = businessCode;
    auto self = std::static_pointer_cast<QPbocUploadAllTradeByTips>(shared_from_this());
    upload->onTradeSuccess = [self](const TradeResult& result) { self->uploadEnded(result); };
    upload->onTradeFailed = [self](const TradeResult& result) { self->uploadEnded(result); };
    upload_ = upload;
    upload->start();
}

// A record the host accepted, or refused for good (the screen shows it among the refused),
// leaves the list; anything else stops the run.
void QPbocUploadAllTradeByTips::uploadEnded(const TradeResult& result) {
    // The answer must be read before the reset drops the child. The child's own success or failure
    // does not decide here: a record refused for good has also left the reader.
    const bool left = upload_ && upload_->recordLeftReader();
    upload_.reset();
    if (!left) {
        tradeFailed(result.returnCode.value_or(""));
        return;
    }
    {
        std::lock_guard<std::mutex> guard(recordsLock_);
        // The uploaded record is the last of the list, so erasing it moves no other, and the next
        // position is one lower.
        records_.erase(records_.begin() + currentUploadRecordIndex);
    }
    --currentUploadRecordIndex;
    UploadQPbocRecord();
}

// ---- results ----

void QPbocUploadAllTradeByTips::processTradeComplete() {
    // The list is copied now, not when the block runs; after a completed run it is empty.
    tellScreen(
        [left = qpbocRecords()](GetQPbocRecordDelegate& screen) { screen.onUploadFailedWithQPbocRecords(left); });
    postSuccess(QPbocUploadTrade::allUploaded());
}

void QPbocUploadAllTradeByTips::processTradeFailed(const std::string& code) {
    tellScreen(
        [left = qpbocRecords()](GetQPbocRecordDelegate& screen) { screen.onUploadFailedWithQPbocRecords(left); });
    postFailure(TradeFields::failed(code, QPbocUploadTrade::kTypeName, QPbocUploadTrade::kTradeType, 0));
}

}  // namespace pos
