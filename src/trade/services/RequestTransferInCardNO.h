#pragma once
// What the payee form hears from a transfer trade's payee card read, on the main queue.
#include <string>

namespace pos {

class RequestTransferInCardNO {
public:
    virtual ~RequestTransferInCardNO() = default;
    // The card could not be read: the text of the code.
    virtual void faildRequestTransferInCardNO(const std::string& /*message*/) {}
    virtual void didRequestTransferInCardNO(const std::string& /*cardNumber*/) {}
};

}  // namespace pos
