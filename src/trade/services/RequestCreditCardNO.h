#pragma once
// What the repayment form hears from the repayment trade's credit-card read, on the main queue.
#include <string>

namespace pos {

class RequestCreditCardNO {
public:
    virtual ~RequestCreditCardNO() = default;
    // The card could not be read: the text of the code.
    virtual void faildRequestCreditCardNO(const std::string& /*message*/) {}
    virtual void didRequestCreditCardNO(const std::string& /*cardNumber*/) {}
};

}  // namespace pos
