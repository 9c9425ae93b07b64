#pragma once
// The balance query: the card is read and the PIN entered on the reader, the host answers
// with the account's balance, which the reader shows and the trade reports. No signature,
// no receipt prompt, no slip.
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"

namespace pos {

class BalanceTrade : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 905;
    static constexpr int32_t kDisplaySeconds = 50;

    static std::shared_ptr<BalanceTrade> make();

    // The operator's product code, sent as "business_code".
    std::optional<std::string> businessCode;

    // The balance asks for no signature: after the PIN (stripe) or the EMV continue step
    // (chip) the request is built and sent.
    void requestSignature() override;
    // Builds and encodes the request; false (after failing with "FF32") when it cannot.
    [[nodiscard]] bool prepareData();
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;
    // Shows the balance on the reader and reports it; none reports that there is no balance.
    void displayBalance(const std::optional<std::string>& balance);

    // The host's balance ("C" credit or "D" debit, then cents) in yuan with two decimals, a
    // debit with a minus sign; none when the digits are no amount.
    [[nodiscard]] static std::optional<std::string> balanceYuan(const std::string& balance);

protected:
    BalanceTrade();

private:
    TradeResult answeredResult() const;
};

}  // namespace pos
