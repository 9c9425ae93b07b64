#pragma once
// A screen that shows a drawn signature for the cardholder to confirm.
#include <memory>

#include "trade/engine/SignatureConfirmCompleteDelegate.h"
#include "trade/engine/TradeProcessDelegate.h"

namespace pos {

class SignatureConfirmDelegate {
public:
    virtual ~SignatureConfirmDelegate() = default;
    // Answers `didSignatureConfirm` on the receiver with the image, or the trade's `cancel`.
    virtual void tradeRequestConfirmSignature(const std::shared_ptr<TradeProcessDelegate>& trade,
                                              const std::shared_ptr<SignatureConfirmCompleteDelegate>& receiver,
                                              const std::shared_ptr<platform::Image>& image) = 0;
};

}  // namespace pos
