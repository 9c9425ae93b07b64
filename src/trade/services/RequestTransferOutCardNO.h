#pragma once
// What the payer form hears from a transfer trade's payer card read, on the main queue.
#include <string>

namespace pos {

class RequestTransferOutCardNO {
public:
    virtual ~RequestTransferOutCardNO() = default;
    // The card could not be read: the text of the code.
    virtual void faildRequestTransferOutCardNO(const std::string& /*message*/) {}
    virtual void didRequestTransferOutCardNO(const std::string& /*cardNumber*/) {}
};

}  // namespace pos
