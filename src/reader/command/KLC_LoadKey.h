#pragma once
// A key to load into the reader (the body is index, ID and the key bytes).
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace pos {

struct KLC_LoadKey {
    int32_t type = 0;  // sent as P2
    uint8_t index = 0;
    uint8_t ID = 0;
    std::optional<platform::Bytes> key;
};

}  // namespace pos
