/*
 * Fits the void's flow to refunds by setting its own trade codes and labels and replacing the PIN
 * step, which branches on the card type.
 */
#include "trade/engine/RevokeTrade.h"

namespace pos {

std::shared_ptr<RevokeTrade> RevokeTrade::make() { return std::shared_ptr<RevokeTrade>(new RevokeTrade()); }

RevokeTrade::RevokeTrade() {
    tradeType = kTradeType;
    transtype = "02";
}

void RevokeTrade::inputPIN() {
    if (cardType == kCardTypeChip) {
        emvContinueTrade();
    } else {
        requestSignature();
    }
}

const char* RevokeTrade::typeName() const { return "退货"; }

const char* RevokeTrade::amountLabel() const { return "退货金额:"; }

}  // namespace pos
