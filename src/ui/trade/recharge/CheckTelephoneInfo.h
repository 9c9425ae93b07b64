#pragma once
// The phone number the host last checked and whether it may be topped up.
#include <string>

namespace pos {

struct CheckTelephoneInfo {
    std::string telephone;
    bool isValid = false;
};

}  // namespace pos
