#pragma once
// What the card-to-account transfer form hands to its confirm screen: the payer and the remark.
#include <string>

#include "trade/services/TransferConfirmInfo.h"

namespace pos {

struct PublicTransferConfirmInfo : TransferConfirmInfo {
    std::string payerRemark;
};

}  // namespace pos
