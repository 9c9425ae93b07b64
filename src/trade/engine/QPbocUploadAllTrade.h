#pragma once
// Uploads every offline contactless record on the reader, silently, one after the other; the
// application runs it in the background. A record the host refuses for good leaves the reader
// as refused (RefusedQPbocRecords); any other decline, or any failure, stops the run and
// leaves the rest on the reader for the next one.
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"

namespace pos {

class QPbocUploadTrade;

class QPbocUploadAllTrade : public AbstractTrade {
public:
    static std::shared_ptr<QPbocUploadAllTrade> make();

    std::optional<std::string> businessCode;
    std::optional<std::string> hardSN;
    int32_t currentUploadRecordIndex = 0;
    int32_t totalCount = 0;

    // The base chain up to the device information, then the count and the records.
    void processGetDeviceInfo(const KLC_DeviceInfo& info) override;
    virtual void processQPBOCGetRecordNum(int32_t count);
    virtual void startUpload();
    virtual void readCurrentRecord();
    virtual void processQPBOCReadRecord(const KLC_QPOBCReadRecord& record);
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

protected:
    QPbocUploadAllTrade();

private:
    void uploadEnded(const TradeResult& result);

    // Held while it runs: the connection keeps its delegate only weakly.
    std::shared_ptr<QPbocUploadTrade> upload_;
};

}  // namespace pos
