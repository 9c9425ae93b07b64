#pragma once
// The repayment channel's response codes (a letter and a digit) on top of the host's base
// table; the repayment, its query and the first top-up provider read their texts here.
#include <memory>

#include "core/ServerCode.h"

namespace pos {

class CreditRepaymentServerCode : public ServerCode {
public:
    static std::shared_ptr<CreditRepaymentServerCode> sharedInstance();

    // The base entries, then the 69 channel codes ("D1" and "D2" replaced).
    CreditRepaymentServerCode();
};

}  // namespace pos
