#pragma once
// A request for the magnetic-stripe tracks.
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace pos {

struct KLC_TrackInfo {
    bool isCipher = false;
    int32_t code = 0;                        // sent as one byte
    std::optional<platform::Bytes> random;
    uint8_t index = 0;                       // sent only when isCipher
    int32_t timeout = 0;                     // seconds, sent as one byte
    int32_t flage = 0;                       // track selection, sent as one byte
};

}  // namespace pos
