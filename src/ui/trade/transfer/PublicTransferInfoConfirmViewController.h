#pragma once
// The last check of a transfer to a corporate account: the payer with the remark above the amount; its button starts
// the transfer.
#include <memory>
#include <string>
#include <vector>

#include "trade/services/PublicTransferConfirmInfo.h"
#include "ui/trade/transfer/TransferConfirmScreen.h"

namespace pos {

class PublicTransferTrade;

class PublicTransferInfoConfirmViewController : public TransferConfirmScreen {
public:
    static constexpr const char* kScene = "PublicTransferInfoConfirmViewController";

    void setPublicTransferTrade(std::shared_ptr<PublicTransferTrade> trade) { trade_ = std::move(trade); }
    const std::shared_ptr<PublicTransferTrade>& publicTransferTrade() const { return trade_; }
    void setConfirmInfo(PublicTransferConfirmInfo info) { confirmInfo_ = std::move(info); }
    const PublicTransferConfirmInfo& confirmInfo() const { return confirmInfo_; }

    std::vector<std::vector<Row>> sections() const override;
    std::string className() const override { return "PublicTransferInfoConfirmViewController"; }

protected:
    std::shared_ptr<PrivateTransferTrade> transferTrade() const override;

private:
    std::shared_ptr<PublicTransferTrade> trade_;
    PublicTransferConfirmInfo confirmInfo_;
};

}  // namespace pos
