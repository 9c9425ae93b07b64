#pragma once
// The refund: gives back part or all of an earlier approved sale to the card it was paid
// with. It runs the void's road without the PIN and never asks for a reversal.
#include <memory>

#include "trade/engine/VOIDTrade.h"

namespace pos {

class RevokeTrade : public VOIDTrade {
public:
    static constexpr int32_t kTradeType = 903;

    static std::shared_ptr<RevokeTrade> make();

    // No PIN: a stripe card goes from its tracks to the signature, a chip card from its
    // EMV processing to the EMV continue step.
    void inputPIN() override;

protected:
    RevokeTrade();

    const char* typeName() const override;
    const char* amountLabel() const override;
    bool failureNeedsReversal(const std::string& code) const override;
    bool declineNeedsReversal(const std::string& code) const override;
};

}  // namespace pos
