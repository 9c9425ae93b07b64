#pragma once
// The payer form of the transfer to a corporate account: identity number, payer card, name,
// mobile number, remark and amount, on a trade of its own; hands the trade and what the
// confirmation shows to the confirmation screen.
#include <memory>
#include <string>

#include "ui/trade/transfer/TransferPayerForm.h"

namespace pos {

class PublicTransferTrade;

class PublicTransferViewController : public TransferPayerForm {
public:
    static constexpr const char* kScene = "PublicTransferViewController";
    static constexpr const char* kConfirmSegue = "PubTransfer2PubTransferConfirm";
    static constexpr const char* kHistorySegue = "PublicTransferGetHistoryID";
    static constexpr const char* kTitle = "对公转账";

    PublicTransferViewController();

    const std::shared_ptr<PublicTransferTrade>& publicTransferTrade() const { return trade_; }

    void viewDidLoad() override;
    std::string className() const override { return "PublicTransferViewController"; }

protected:
    std::shared_ptr<PrivateTransferTrade> transferTrade() const override;
    void handOver(platform::ViewController& destination) override;

private:
    std::shared_ptr<PublicTransferTrade> trade_;
};

}  // namespace pos
