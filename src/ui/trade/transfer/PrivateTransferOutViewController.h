#pragma once
// The payer form of the card-to-card transfer: identity number, payer card, name, mobile
// number and amount, on the trade the payee screen made; hands the trade and what the
// confirmation shows to the confirmation screen.
#include <memory>
#include <string>

#include "ui/trade/transfer/TransferPayerForm.h"

namespace pos {

class PrivateTransferOutViewController : public TransferPayerForm {
public:
    static constexpr const char* kScene = "PrivateTransferOutViewController";
    static constexpr const char* kConfirmSegue = "PriTransferPayer2PriTransferConfirm";
    static constexpr const char* kHistorySegue = "PrivateTransferGetHistoryID";
    static constexpr const char* kTitle = "付款人信息";

    PrivateTransferOutViewController();

    void setPrivateTransferTrade(std::shared_ptr<PrivateTransferTrade> trade) { trade_ = std::move(trade); }
    const std::shared_ptr<PrivateTransferTrade>& privateTransferTrade() const { return trade_; }

    void viewDidLoad() override;
    std::string className() const override { return "PrivateTransferOutViewController"; }

protected:
    std::shared_ptr<PrivateTransferTrade> transferTrade() const override { return trade_; }
    void handOver(platform::ViewController& destination) override;

private:
    std::shared_ptr<PrivateTransferTrade> trade_;
};

}  // namespace pos
