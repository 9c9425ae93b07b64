#pragma once
// A PIN-entry request; byte strings are sent whenever they are set.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace pos {

struct KLC_InputPIN {
    int32_t code = 0;  // sent as one byte
    std::optional<platform::Bytes> panBlock;
    std::optional<std::string> amount;  // cents, at most 12 digits
    std::optional<platform::Bytes> random;
    uint8_t index = 0;    // PIN key index
    int32_t timeout = 0;  // seconds, sent as one byte
};

}  // namespace pos
