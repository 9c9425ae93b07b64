#pragma once
// The trade to start on the reader (chip or contactless).
#include <cstdint>
#include <optional>
#include <string>

namespace pos {

struct KLC_EMVTradeInfo {
    int32_t code = 0;                        // sent as P2
    int32_t flag = 0;                        // sent as one byte
    uint8_t type = 0;                        // EMV transaction type
    std::optional<std::string> amount;       // cents, at most 12 digits
    std::optional<std::string> otherAmount;  // cents, at most 12 digits
    std::optional<std::string> date;         // hex text, YYMMDD
    std::optional<std::string> time;         // hex text, HHMMSS
};

}  // namespace pos
