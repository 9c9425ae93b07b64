/*
 * Supplies the payer and payee rows of the card-to-card confirmation from confirmInfo_, and the
 * trade that the base screen starts.
 */
#include "ui/trade/transfer/PrivateTransferInfoConfirmViewController.h"

#include "trade/services/PrivateTransferTrade.h"
#include "ui/trade/transfer/TransferCardText.h"

namespace pos {

std::shared_ptr<PrivateTransferTrade> PrivateTransferInfoConfirmViewController::transferTrade() const { return trade_; }

std::vector<std::vector<TransferConfirmScreen::Row>> PrivateTransferInfoConfirmViewController::sections() const {
    const auto& info = confirmInfo_;
    // Section order is screen order: five payer rows, then two payee rows; the base class puts its
    // button section after them.
    return {{{"身份证号", info.payerID},
             {"转出卡号", TransferCardText::shown(info.payerCardNO)},
             {"付款人", info.payerName},
             {"手机号码", info.payerTelephone},
             {"转账金额", info.payerAmount}},
            {{"收款人", info.payeeName}, {"转入卡号", TransferCardText::shown(info.payeeCardNO)}}};
}

}  // namespace pos
