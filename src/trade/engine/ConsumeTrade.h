#pragma once
// The sale: the cardholder pays the merchant an amount by bank card (stripe, chip or
// contactless). On the host's approval it prints the sale slip and reports; the paid service
// trades that run the same road derive from it.
#include <memory>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"

namespace pos {

class ConsumeTrade : public AbstractTrade {
public:
    static constexpr int32_t kTradeType = 901;
    static constexpr const char* kTypeName = "消费";
    // Up to this amount a contactless-capable reader also takes contactless cards.
    static constexpr uint64_t kContactlessLimitCents = 100000;
    static constexpr int32_t kCardWaitSeconds = 50;
    static constexpr int32_t kCardKindsAll = 7;
    static constexpr int32_t kCardKindsStripeAndChip = 3;
    static constexpr size_t kAmountDigits = 12;
    // The host's code that leaves the outcome unknown: a reversal follows.
    static constexpr const char* kHostCodeUnknown = "96";
    static constexpr const char* kHostApproved = "00";

    static std::shared_ptr<ConsumeTrade> make();

    // The operator's product code, sent as "business_code".
    std::optional<std::string> businessCode;

    void waittingCard() override;
    // Builds, encodes and MACs the request once the receipt prompt is answered.
    void processReceiptSMS(const std::optional<std::string>& telephone) override;
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    // Approval: the slip (when the reader has a printer), then the approval result; any
    // other code: the decline result.
    void processTradeComplete() override;
    void processTradeFailed(const std::string& code) override;

    // Builds the sale slip and prints it; `completion` runs once printing has ended, except
    // while the paper-out prompt waits for its answer (reloaded: the whole slip again, every
    // copy; given up: the approval without a slip).
    virtual void printSaleSlipWithCompleteBlock(PrintCompletion completion);
    virtual void processTradeCompleteInnerSuccess();

protected:
    // The host may have booked it when no answer comes: its reversal is kept from the send.
    bool owesReversalOnceSent() const override { return true; }
    ConsumeTrade();

    // The request keys of the sale; false when the amount is no amount.
    [[nodiscard]] bool fillRequest(const std::optional<std::string>& telephone);
    TradeResult completedResult() const;

private:
    void printSlipThenSucceed();
};

}  // namespace pos
