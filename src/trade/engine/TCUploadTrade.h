#pragma once
// Sends a chip card's transaction certificate back to the host on the connection that carried
// the trade itself: the parent's decoded reply goes back with the certificate in it.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"
#include "trade/engine/AbstractTrade.h"

namespace pos {

class TCUploadTrade : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 907;
    static constexpr const char* kTypeName = "TC上送";

    static std::shared_ptr<TCUploadTrade> make();

    // The parent's decoded reply, sent back with the changes of this upload.
    platform::Json source = platform::Json::object();
    // The chip's completion data without its first byte.
    platform::Bytes tc;

    // Runs no location, reader-opening or card step: the parent hands over an open
    // `connection` (with this trade as its delegate), `pan` and `reader`, then calls start.
    void start() override;

    // Sends on the borrowed connection instead of connecting.
    void processCalcToServerMAC(const std::optional<platform::Bytes>& mac) override;
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    // Reason 1 fails with FF00, 3 with FF01, 4 with FF02, others (but 2) with FFFF; the
    // parent, not this trade, ends the reader's EMV flow.
    void onError(int32_t reason, const std::optional<platform::Error>& error) override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

private:
    TCUploadTrade();

    [[nodiscard]] bool prepareData();
};

}  // namespace pos
