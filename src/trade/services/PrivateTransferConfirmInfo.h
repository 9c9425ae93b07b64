#pragma once
// What the card-to-card transfer form hands to its confirm screen: the payer and the payee.
#include <string>

#include "trade/services/TransferConfirmInfo.h"

namespace pos {

struct PrivateTransferConfirmInfo : TransferConfirmInfo {
    std::string payeeName;
    std::string payeeCardNO;
};

}  // namespace pos
