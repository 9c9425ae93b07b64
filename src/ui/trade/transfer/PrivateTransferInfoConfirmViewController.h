/*
 * Holds the trade and the texts that the confirmation shows for it. The form before it sets both;
 * the base screen then draws sections() and starts whatever transferTrade() returns. The two are
 * stored separately, so changing one does not update the other.
 */
#pragma once
// The last check of a card-to-card transfer: the payer, then the payee; its button starts the transfer.
#include <memory>
#include <string>
#include <vector>

#include "trade/services/PrivateTransferConfirmInfo.h"
#include "ui/trade/transfer/TransferConfirmScreen.h"

namespace pos {

class PrivateTransferTrade;

class PrivateTransferInfoConfirmViewController : public TransferConfirmScreen {
public:
    static constexpr const char* kScene = "PrivateTransferInfoConfirmViewController";

    // Needed before the start button can work: with a null trade startTransfer() returns false.
    void setPrivateTransferTrade(std::shared_ptr<PrivateTransferTrade> trade) { trade_ = std::move(trade); }
    const std::shared_ptr<PrivateTransferTrade>& privateTransferTrade() const { return trade_; }
    // Taken by value, so later edits to the caller's copy do not reach this screen.
    void setConfirmInfo(PrivateTransferConfirmInfo info) { confirmInfo_ = std::move(info); }
    const PrivateTransferConfirmInfo& confirmInfo() const { return confirmInfo_; }

    std::vector<std::vector<Row>> sections() const override;
    std::string className() const override { return "PrivateTransferInfoConfirmViewController"; }

protected:
    std::shared_ptr<PrivateTransferTrade> transferTrade() const override;

private:
    std::shared_ptr<PrivateTransferTrade> trade_;
    PrivateTransferConfirmInfo confirmInfo_;
};

}  // namespace pos
