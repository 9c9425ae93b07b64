#pragma once
// The reader's EMV progress answer.
#include <cstdint>
#include <optional>
#include <string>

namespace pos {

struct KLC_EMVProgress {
    int32_t type = 0;
    std::optional<std::string> pan;
    std::optional<std::string> cardType;
    std::optional<std::string> cardNum;
    int32_t result = 0;
};

}  // namespace pos
