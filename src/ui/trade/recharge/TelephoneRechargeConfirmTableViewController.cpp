/*
 * Builds the phone and amount rows from the weakly held trade, or no rows once that trade is gone.
 */
#include "ui/trade/recharge/TelephoneRechargeConfirmTableViewController.h"

namespace pos {

std::vector<ServiceConfirmTableViewController::Row> TelephoneRechargeConfirmTableViewController::rows() const {
    const auto trade = telephoneRechargeTrade_.lock();
    if (!trade) return {};
    return {{"手机号码", trade->telephoneNO.value_or("")}, {"充值金额", trade->amount.value_or("") + "元"}};
}

}  // namespace pos
