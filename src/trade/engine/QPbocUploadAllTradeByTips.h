#pragma once
// Serves the offline-record upload screen: first reads and lists every contactless record on
// the reader, then, when the operator asks, uploads them one by one (the newest first) and
// hands back those that were not uploaded. A record the host refuses for good leaves the list
// for the refused records (RefusedQPbocRecords).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "trade/engine/AbstractTrade.h"
#include "trade/engine/GetQPbocRecordDelegate.h"

namespace pos {

class QPbocUploadTrade;

class QPbocUploadAllTradeByTips : public AbstractTrade {
public:
    static std::shared_ptr<QPbocUploadAllTradeByTips> make();

    std::optional<std::string> businessCode;
    std::weak_ptr<GetQPbocRecordDelegate> getQPbocRecordDelegate;
    std::optional<std::string> hardSN;
    int32_t qpbocRecordCounts = 0;
    int32_t currentReadRecordIndex = 0;
    int32_t currentUploadRecordIndex = 0;

    // The records read so far and not yet uploaded, in the order listed.
    std::vector<KLC_QPOBCReadRecord> qpbocRecords() const;

    // start runs the base chain to the device information, then reads the records from the
    // reader's index `count` down to 1 and rests; startUpload (the screen's button) uploads
    // them from the end of the list. One run at a time: a startUpload before the list is read,
    // or while an upload runs, is ignored (false).
    void processGetDeviceInfo(const KLC_DeviceInfo& info) override;
    virtual void processQPBOCGetRecordNum(int32_t count);
    virtual void processQPBOCReadRecord(const KLC_QPOBCReadRecord& record);
    bool startUpload();
    [[nodiscard]] std::optional<KLC_QPOBCReadRecord> getNextRecord();
    void UploadQPbocRecord();
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

protected:
    QPbocUploadAllTradeByTips();

private:
    enum class Phase { Reading, Listed, Uploading };

    void readRecord(int32_t index);
    void listed();
    void uploadEnded(const TradeResult& result);
    void tellScreen(std::function<void(GetQPbocRecordDelegate&)> call);

    mutable std::mutex recordsLock_;
    std::vector<KLC_QPOBCReadRecord> records_;
    Phase phase_ = Phase::Reading;  // under recordsLock_
    // The list's length when the upload started: the numbering of the progress texts.
    int32_t uploadTotal_ = 0;
    std::shared_ptr<QPbocUploadTrade> upload_;
};

}  // namespace pos
