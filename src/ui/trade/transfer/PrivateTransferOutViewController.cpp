/*
 * Sets up the payer form's rows and passes the finished trade on to the confirmation. The trade
 * comes from outside through setPrivateTransferTrade, and handOver does nothing without it. What
 * the confirmation shows is read back from the trade, so both carry the same values.
 */
#include "ui/trade/transfer/PrivateTransferOutViewController.h"

#include "trade/services/PrivateTransferConfirmInfo.h"
#include "trade/services/PrivateTransferTrade.h"
#include "ui/trade/transfer/PrivateTransferInfoConfirmViewController.h"

namespace pos {

// The list order puts the card second although its number, 1004, is the highest.
PrivateTransferOutViewController::PrivateTransferOutViewController()
    : TransferPayerForm({{Field::PersonID, 1000, "IDViewCell"},
                         {Field::Card, 1004, "GetCardNOCell"},
                         {Field::Name, 1001, "NameViewCell"},
                         {Field::Phone, 1002, "TelephoneViewCell"},
                         {Field::Amount, 1003, "AmountViewCell"}},
                        kConfirmSegue, kHistorySegue) {}

void PrivateTransferOutViewController::viewDidLoad() {
    TransferPayerForm::viewDidLoad();
    setTitle(kTitle);
    attachTrade();
}

void PrivateTransferOutViewController::handOver(platform::ViewController& destination) {
    // A destination of another type, such as the payer history list, fails the cast and gets
    // nothing.
    auto confirm = dynamic_cast<PrivateTransferInfoConfirmViewController*>(&destination);
    if (!confirm || !trade_) return;
    // Has to run before the copies below, which read the fields it fills.
    fillTrade(*trade_);
    PrivateTransferConfirmInfo info;
    info.payeeCardNO = trade_->transferInCardNO.value_or("");
    info.payeeName = trade_->transferInHolderName.value_or("");
    info.payerID = trade_->transferOutHolderID.value_or("");
    info.payerName = trade_->transferOutHolderName.value_or("");
    info.payerTelephone = trade_->transferOutHolderTelephone.value_or("");
    info.payerAmount = trade_->amount.value_or("");
    info.payerCardNO = trade_->transferOutCardNO.value_or("");
    confirm->setPrivateTransferTrade(trade_);
    confirm->setConfirmInfo(info);
}

}  // namespace pos
