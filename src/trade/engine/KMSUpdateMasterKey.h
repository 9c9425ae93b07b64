#pragma once
// Installs a master key in a reader that has none: relays the reader's and the
// key-management service's proofs in two exchanges on one TLS connection, then writes the
// key the service issues into the reader. The sign-in runs it as a child trade.
#include <cstddef>
#include <memory>
#include <optional>

#include "platform/foundation/Bytes.h"
#include "trade/engine/AbstractTrade.h"

namespace pos {

class KMSUpdateMasterKey : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 906;
    // Every frame, both ways: five zero bytes and ASCII "00" before the data.
    static constexpr size_t kFrameHeaderSize = 7;
    // An answer shorter than its header carries no data to relay.
    static constexpr const char* kCodeShortAnswer = kCodeReceive;

    static std::shared_ptr<KMSUpdateMasterKey> make();

    // The frame that carries `data` to the service.
    static platform::Bytes frame(const platform::Bytes& data);
    // The data of an answer, none when the answer is shorter than its header.
    [[nodiscard]] static std::optional<platform::Bytes> answerData(const platform::Bytes& answer);

    // 0 while the first answer is awaited, 1 while the second is.
    int32_t kmsStep = 0;
    std::optional<platform::Bytes> masterKeyData;

    void start() override;

    void getTerminalAuth();
    void processGetTerminalAuth(const std::optional<platform::Bytes>& auth);
    void dispatchServerAuth(const platform::Bytes& data);
    void requestKMSUpdate();
    void processRequestKMSUpdate(const std::optional<platform::Bytes>& request);
    void updateMasterKey(const platform::Bytes& data);

    void processDataRecv(const platform::Bytes& data) override;
    void processDisconnectSuccess() override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

private:
    KMSUpdateMasterKey();
};

}  // namespace pos
