#pragma once
// A reader command frame as the phone sends it: CLA, INS, P1, P2, a two-byte body length,
// the body and one Le byte. Parsing never reads past the bytes it was given.
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace sim {

struct CommandFrame {
    uint8_t cla = 0;
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    platform::Bytes body;

    // std::nullopt unless the bytes are exactly one frame (7 + Lc bytes).
    static std::optional<CommandFrame> parse(const platform::Bytes& bytes);
};

}  // namespace sim
