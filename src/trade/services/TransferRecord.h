#pragma once
// One stored transfer as the transfer screens read it back.
#include <string>

namespace pos {

struct TransferRecord {
    std::string transType;
    std::string transNO;
    std::string payerCardNO;
    std::string amount;  // 12 digits of cents
    std::string transDate;
    std::string transTime;
    std::string payerID;
    std::string payerName;
    std::string payerTelephone;
    std::string payerRemark;
    std::string payeeCardNO;
    std::string payeeName;
};

}  // namespace pos
