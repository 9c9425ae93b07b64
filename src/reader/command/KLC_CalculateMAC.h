#pragma once
// A MAC request; byte strings are sent only when they have bytes.
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace pos {

struct KLC_CalculateMAC {
    int32_t code = 0;  // sent as one byte
    std::optional<platform::Bytes> panBlock;
    std::optional<platform::Bytes> data;
    std::optional<platform::Bytes> random;
    uint8_t index = 0;  // MAC key index
};

}  // namespace pos
