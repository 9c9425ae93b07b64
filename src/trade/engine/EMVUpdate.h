#pragma once
// Brings the reader's EMV application parameters (AIDs) and CA public keys up to the versions
// the host announced at sign-in. It borrows the sign-in's open connection, asks for pages
// until both versions have caught up, then replaces the reader's stores one record at a time.
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "reader/command/KLC_AID.h"
#include "reader/command/KLC_PublickKey.h"
#include "trade/engine/AbstractTrade.h"

namespace pos {

class EMVUpdate : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 906;
    // A page that raises neither version while one still lags: asking again would bring the
    // same page without end.
    static constexpr const char* kCodeNoProgress = "FF31";

    static std::shared_ptr<EMVUpdate> make();

    int32_t serverAIDVersion = 0;
    int32_t serverPubKeyVersion = 0;
    int32_t updateAIDVersion = 0;
    int32_t updatePubKeyVersion = 0;
    std::optional<std::string> deviceSN;
    std::deque<KLC_AID> aids;
    std::deque<KLC_PublickKey> publicKeys;

    void start() override;

    void processCalcToServerMAC(const std::optional<platform::Bytes>& mac) override;
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

private:
    EMVUpdate();

    [[nodiscard]] bool prepareData();
    void requestPage();
    void takeRecords();
    bool versionsLag() const;
    void clearAids();
    void addAAID();
    void clearPubKeys();
    void addAPublicKey();
    TradeResult result() const;
};

}  // namespace pos
