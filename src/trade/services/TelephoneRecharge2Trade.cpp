/*
 * Overwrites the trade type and business code that the base constructor has just set and supplies
 * another code table; the steps of the top-up stay those of TelephoneRechargeTrade.
 */
#include "trade/services/TelephoneRecharge2Trade.h"

#include "trade/services/TelephoneRecharge2ServerCode.h"

namespace pos {

std::shared_ptr<TelephoneRecharge2Trade> TelephoneRecharge2Trade::make() {
    return std::shared_ptr<TelephoneRecharge2Trade>(new TelephoneRecharge2Trade());
}

TelephoneRecharge2Trade::TelephoneRecharge2Trade() {
    tradeType = kTradeType;
    businessCode = kBusinessCode;
}

const ServerCode& TelephoneRecharge2Trade::codeTable() const {
    return *TelephoneRecharge2ServerCode::sharedInstance();
}

}  // namespace pos
