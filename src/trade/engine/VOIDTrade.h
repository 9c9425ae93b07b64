#pragma once
// The void: cancels an earlier approved sale, named by its trace and reference numbers. The
// cardholder presents the card, enters the PIN and signs; on approval the void slip is
// printed. A failure after the request went out, or a "96" answer, asks for a reversal.
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"

namespace pos {

class VOIDTrade : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 902;
    static constexpr const char* kHostCodeUnknown = "96";
    static constexpr const char* kHostApproved = "00";

    static std::shared_ptr<VOIDTrade> make();

    std::optional<std::string> businessCode;
    // Reference number and trace of the sale to void.
    std::optional<std::string> oldRetriRefNum;
    int32_t oldTrace = 0;

    // Builds, encodes and MACs the request once the receipt prompt is answered.
    void processReceiptSMS(const std::optional<std::string>& telephone) override;
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    // A decline reports at once; an approval prints the slip (when the reader has a printer)
    // and then reports.
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;
    virtual void processTradeCompleteInnerSuccess();
    // Prints the void slip; `completion` runs once printing has ended, except while the
    // paper-out prompt waits for its answer (reloaded: the whole slip again, every copy;
    // given up: the approval without a slip).
    virtual void printSaleSlipWithCompleteBlock(PrintCompletion completion);

protected:
    // The host may have booked it when no answer comes: its reversal is kept from the send.
    bool owesReversalOnceSent() const override { return true; }
    VOIDTrade();

    // What sets the refund apart in its results.
    virtual const char* typeName() const;
    virtual const char* amountLabel() const;
    // Whether a failure with this code asks for a reversal.
    virtual bool failureNeedsReversal(const std::string& code) const;
    virtual bool declineNeedsReversal(const std::string& code) const;

    TradeResult answeredResult() const;

private:
    void printSlipThenSucceed();
};

}  // namespace pos
