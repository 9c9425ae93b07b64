#pragma once
// What the top-up form has taken: the phone number and the amount in whole yuan ("50").
#include <string>

namespace pos {

struct TelephoneRechargeInfo {
    std::string telephone;
    std::string amount;
};

}  // namespace pos
