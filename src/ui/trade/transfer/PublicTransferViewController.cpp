/*
 * Runs the payer form for a corporate transfer on a trade it makes itself when the view loads.
 * When the confirmation is about to open, handOver writes the entries into that trade, copies them
 * out as display texts and passes both on. The confirmation shares the trade object with this
 * form; the texts are a separate copy.
 */
#include "ui/trade/transfer/PublicTransferViewController.h"

#include "core/GlobleData.h"
#include "trade/services/PublicTransferConfirmInfo.h"
#include "trade/services/PublicTransferTrade.h"
#include "ui/trade/transfer/PublicTransferInfoConfirmViewController.h"

namespace pos {

PublicTransferViewController::PublicTransferViewController()
    : TransferPayerForm({{Field::PersonID, 1000, "IDViewCell"},
                         {Field::Card, 1005, "GetCardNOCell"},
                         {Field::Name, 1001, "NameViewCell"},
                         {Field::Phone, 1002, "TelephoneViewCell"},
                         {Field::Remark, 1003, "MarkViewCell"},
                         {Field::Amount, 1004, "AmountViewCell"}},
                        kConfirmSegue, kHistorySegue) {}

std::shared_ptr<PrivateTransferTrade> PublicTransferViewController::transferTrade() const { return trade_; }

void PublicTransferViewController::viewDidLoad() {
    // Made before the base class loads, so transferTrade() already returns a trade during that
    // setup and attachTrade() has one afterwards.
    trade_ = PublicTransferTrade::make();
    trade_->deviceInfo = GlobleData::sharedInstance()->deviceInfo();
    TransferPayerForm::viewDidLoad();
    setTitle(kTitle);
    attachTrade();
}

void PublicTransferViewController::handOver(platform::ViewController& destination) {
    // Other destinations, such as the payer history list, fail the cast and are left alone.
    auto confirm = dynamic_cast<PublicTransferInfoConfirmViewController*>(&destination);
    if (!confirm || !trade_) return;
    fillTrade(*trade_);
    // The remark is set here, next to fillTrade, and must be in place before info copies it from
    // the trade.
    trade_->remark = entry(Field::Remark).shown;
    PublicTransferConfirmInfo info;
    info.payerID = trade_->transferOutHolderID.value_or("");
    info.payerName = trade_->transferOutHolderName.value_or("");
    info.payerTelephone = trade_->transferOutHolderTelephone.value_or("");
    info.payerRemark = trade_->remark;
    info.payerAmount = trade_->amount.value_or("");
    info.payerCardNO = trade_->transferOutCardNO.value_or("");
    confirm->setPublicTransferTrade(trade_);
    confirm->setConfirmInfo(info);
}

}  // namespace pos
