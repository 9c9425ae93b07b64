#pragma once
// One item for the direct-mode receive thread: received bytes, or the order to stop.
#include <cstdint>

#include "platform/foundation/Bytes.h"

namespace pos {

struct DirectPack {
    static constexpr int32_t kData = 0;
    static constexpr int32_t kStop = 1;

    int32_t DT = kData;
    platform::Bytes DATA;
};

}  // namespace pos
