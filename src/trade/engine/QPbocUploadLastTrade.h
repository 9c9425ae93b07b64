#pragma once
// The child of a contactless sale: reads the reader's newest stored offline record (index 1)
// and uploads it with a one-record upload, whose result reaches this trade's callbacks.
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"

namespace pos {

class QPbocUploadTrade;

class QPbocUploadLastTrade : public AbstractTrade {
public:
    // The reader could not count or read its stored records ("查询末笔流水失败").
    static constexpr const char* kCodeReadRecordFailed = "FF34";

    static std::shared_ptr<QPbocUploadLastTrade> make();

    std::optional<std::string> businessCode;
    // The reader's hardware serial number, sent as "psam_no".
    std::optional<std::string> hardSN;

    // The parent sets `reader` (already open), `deviceInfo`, `ip`, `port`, `certificate`,
    // `networkDelegate` and the callbacks, then calls start. A failed count or read reports
    // kCodeReadRecordFailed through onTradeFailed; everything after that is reported by the
    // upload itself.
    void start() override;
    void processQPBOCGetRecordNum(int32_t count);
    void processQPBOCReadRecord(const KLC_QPOBCReadRecord& record);
    void processTradeFailed(const std::string& code) override;

private:
    QPbocUploadLastTrade();

    // Held while it runs: the connection keeps its delegate only weakly.
    std::shared_ptr<QPbocUploadTrade> upload_;
};

}  // namespace pos
