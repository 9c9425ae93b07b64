#pragma once
// A screen that asks for the phone number of an SMS receipt.
#include <memory>

#include "trade/engine/ReceiptSMSCompleteDelegate.h"
#include "trade/engine/TradeProcessDelegate.h"

namespace pos {

class ReceiptSMSDelegate {
public:
    virtual ~ReceiptSMSDelegate() = default;
    // Answers `didReceiptSMS` on the receiver with the number or none, or the trade's `cancel`.
    virtual void tradeRequestReceiptSMS(const std::shared_ptr<TradeProcessDelegate>& trade,
                                        const std::shared_ptr<ReceiptSMSCompleteDelegate>& receiver) = 0;
};

}  // namespace pos
