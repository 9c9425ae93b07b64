/*
 * Builds the 923 transfer and puts its remark into the request's "order_number", storing the phone
 * number in remark when none was typed.
 */
#include "trade/services/PublicTransferTrade.h"

namespace pos {

std::shared_ptr<PublicTransferTrade> PublicTransferTrade::make() {
    return std::shared_ptr<PublicTransferTrade>(new PublicTransferTrade());
}

PublicTransferTrade::PublicTransferTrade() { tradeType = kTradeType; }

void PublicTransferTrade::putRemarkKeys() {
    if (remark.empty()) remark = transferOutHolderTelephone.value_or("");
    sendJson["order_number"] = remark;
}

}  // namespace pos
