#pragma once
// One set of EMV application parameters to store in the reader.
#include <cstdint>
#include <optional>
#include <string>

namespace pos {

struct KLC_AID {
    int32_t aidType = 0;                     // sent as one byte
    std::optional<std::string> aidVersion;  // hex text
    std::optional<std::string> aid;         // hex text
    uint8_t asi = 0;
    std::optional<std::string> appVer;      // hex text
    std::optional<std::string> TACDefault;  // hex text
    std::optional<std::string> TACOnline;   // hex text
    std::optional<std::string> TACDenial;   // hex text
    std::optional<std::string> floorLmt;    // hex text
    std::optional<std::string> randomLmt;   // hex text
    uint8_t randomPerMax = 0;
    uint8_t randomPer = 0;
    std::optional<std::string> DDOL;        // sent as its ASCII characters
};

}  // namespace pos
