#pragma once
// What a transfer form hands to its confirm screen about the payer.
#include <string>

namespace pos {

struct TransferConfirmInfo {
    std::string payerID;
    std::string payerCardNO;
    std::string payerName;
    std::string payerTelephone;
    std::string payerAmount;
};

}  // namespace pos
