#pragma once
// A screen told about slip printing and asked to have paper reloaded.
#include <memory>
#include <string>

#include "trade/engine/PutPaperCompleteDelegate.h"
#include "trade/engine/TradeProcessDelegate.h"

namespace pos {

class PrinterDelegate {
public:
    virtual ~PrinterDelegate() = default;
    virtual void tradeWillPrintSlip(const std::shared_ptr<TradeProcessDelegate>& trade) = 0;
    virtual void tradeDidPrintSlip(const std::shared_ptr<TradeProcessDelegate>& trade) = 0;
    // The paper-out prompt answers `didPutPaper` or `cancelPutPaper` on the receiver.
    virtual void tradeRequestPutPaper(const std::shared_ptr<TradeProcessDelegate>& trade,
                                      const std::shared_ptr<PutPaperCompleteDelegate>& receiver) = 0;
    virtual void tradePrintSlipError(const std::shared_ptr<TradeProcessDelegate>& trade, const std::string& code,
                                     const std::string& description) = 0;
};

}  // namespace pos
