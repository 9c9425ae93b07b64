/*
 * Supplies the rows of the corporate transfer's confirmation and the trade that the base screen
 * starts.
 */
#include "ui/trade/transfer/PublicTransferInfoConfirmViewController.h"

#include "trade/services/PublicTransferTrade.h"
#include "ui/trade/transfer/TransferCardText.h"

namespace pos {

// Defined here because converting to the base trade pointer needs the full PublicTransferTrade
// type, which the header merely declares.
std::shared_ptr<PrivateTransferTrade> PublicTransferInfoConfirmViewController::transferTrade() const { return trade_; }

std::vector<std::vector<TransferConfirmScreen::Row>> PublicTransferInfoConfirmViewController::sections() const {
    const auto& info = confirmInfo_;
    // One section, so the button section follows at index 1.
    return {{{"身份证号", info.payerID},
             {"转出卡号", TransferCardText::shown(info.payerCardNO)},
             {"付款人", info.payerName},
             {"手机号码", info.payerTelephone},
             {"备注", info.payerRemark},
             {"转账金额", info.payerAmount}}};
}

}  // namespace pos
