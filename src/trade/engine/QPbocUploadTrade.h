#pragma once
// Uploads one offline contactless record to the host (trade 920) and, once the host has
// accepted it, deletes it on the reader.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "reader/command/KLC_QPOBCReadRecord.h"
#include "trade/engine/AbstractTrade.h"

namespace pos {

class QPbocUploadTrade : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 920;
    static constexpr const char* kTypeName = "非接交易上送";
    // Reader indexes of the delete: the newest record, or the oldest.
    static constexpr uint8_t kLatestIndex = 1;
    static constexpr uint8_t kOldestIndex = 0;

    static std::shared_ptr<QPbocUploadTrade> make();
    // An upload of `record` run for `parent`: it takes the parent's reader (already open), host,
    // certificate, origin and its start and progress callbacks. The parent sets the result
    // callbacks and anything else it passes on.
    static std::shared_ptr<QPbocUploadTrade> makeFor(const AbstractTrade& parent, const KLC_QPOBCReadRecord& record,
                                                     bool latest);
    // The result of a run over the reader's records once every record has been accepted.
    static TradeResult allUploaded();

    std::optional<KLC_QPOBCReadRecord> qpbocResult;
    std::optional<std::string> businessCode;
    // The reader's hardware serial number, sent as "psam_no".
    std::optional<std::string> hardSN;
    // Which reader index the delete names: kLatestIndex when set, kOldestIndex otherwise.
    bool latest = true;

    // The reader is already open: the request is built and sent at once.
    void start() override;
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

    [[nodiscard]] bool prepareData();
    // With the reply decoded: "00" deletes the record on the reader; a refusal for good keeps
    // it among the refused records (RefusedQPbocRecords) and deletes it; any other code
    // leaves it for a later upload.
    void processServerRespResult();
    void processDeleteTerminalRecord();
    // Whether the host answered the record for good (accepted it, or refused it and the
    // refusal is kept) and the reader has let it go: a run goes on to the next record.
    bool recordLeftReader() const { return recordLeftReader_; }

private:
    QPbocUploadTrade();

    std::atomic<bool> recordLeftReader_{false};
    // The host's answer refused the record for good and the refusal is kept.
    std::atomic<bool> hostRefusedForGood_{false};
};

}  // namespace pos
