#pragma once
// A taxi fare paid by card (929 or 934, with the screen's business code): the sale's road
// without signature or receipt prompt, a stripe or chip card only, and the additional amount
// in the request. Its results carry the taxi's own trade type, so that a reversal names it.
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/ConsumeTrade.h"

namespace pos {

class TexiTrade : public ConsumeTrade {
public:
    static constexpr int32_t kTradeTypeMeter = 929;
    static constexpr int32_t kTradeTypeFixed = 934;

    static std::shared_ptr<TexiTrade> make();

    // Yuan, as the screen formats it ("2.00"); sent as 12 digits of cents (additionalCents).
    std::string addi_amount;

    // The fare waits for a stripe or chip card: a tapped card would become an offline sale
    // without business code or additional amount.
    void waittingCard() override;
    // No signature and no receipt number: straight on to the request.
    void requestSignature() override;
    void processReceiptSMS(const std::optional<std::string>& telephone) override;

    // The additional amount in cents, 12 digits: the leading decimal number of the text (after
    // blanks; with decimals and an exponent: "12.3456", "1e2"), in cents rounded to a whole
    // number; a text that starts with no number reads as 0. Nothing when the cents are below
    // zero or do not fit in 12 digits: the fare is then refused, never sent.
    static std::optional<std::string> additionalCents(const std::string& yuan);

protected:
    TexiTrade() = default;
};

}  // namespace pos
