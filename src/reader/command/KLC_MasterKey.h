#pragma once
// Whether the reader holds a master key, and the byte it answered.
#include <cstdint>

namespace pos {

struct KLC_MasterKey {
    bool hasMasterKey = false;
    uint8_t masterKeyIndex = 0;  // 0xFF when no key is loaded
};

}  // namespace pos
