#pragma once
// The refund: gives back part or all of an earlier approved sale to the card it was paid
// with. It runs the void's road without the PIN. Like the void, a refund whose answer is lost
// after its request left (or that the chip refuses after the host approved, or that the host
// answers "96") asks for its reversal, so that the operator's retry refunds once.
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
};

}  // namespace pos
