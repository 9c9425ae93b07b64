#pragma once
// The result code of a contactless trade.
#include <cstdint>

namespace pos {

struct KLC_QPOBCResult {
    int32_t result = 0;
};

}  // namespace pos
