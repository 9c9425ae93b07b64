#pragma once
// A screen that lets the cardholder sign on the phone for a running trade.
#include <memory>

#include "trade/engine/SignatureCompleteDelegate.h"
#include "trade/engine/TradeProcessDelegate.h"

namespace pos {

class SignatureDelegate {
public:
    virtual ~SignatureDelegate() = default;
    // Shows the signature screen; it answers `didSignature` on the receiver or the trade's `cancel`.
    virtual void tradeRequestSignature(const std::shared_ptr<TradeProcessDelegate>& trade,
                                       const std::shared_ptr<SignatureCompleteDelegate>& receiver) = 0;
};

}  // namespace pos
