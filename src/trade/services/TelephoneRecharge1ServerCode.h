#pragma once
// The first top-up provider's response codes: the repayment channel's table, as an object of
// its own.
#include <memory>

#include "trade/services/CreditRepaymentServerCode.h"

namespace pos {

class TelephoneRecharge1ServerCode : public CreditRepaymentServerCode {
public:
    static std::shared_ptr<TelephoneRecharge1ServerCode> sharedInstance();
    TelephoneRecharge1ServerCode() = default;
};

}  // namespace pos
