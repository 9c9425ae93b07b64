#pragma once
// The compact link frame of readers that take no acknowledgements: start 0x02, frame number
// and body length (16-bit big-endian each), body, end 0x03, then an exclusive-or check over
// every byte before it, so the exclusive or of a whole sound frame is 0.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace pos {

class CompactLinkFrame {
public:
    static constexpr uint8_t kStart = 0x02;
    static constexpr uint8_t kEnd = 0x03;
    static constexpr size_t kOverhead = 7;  // start, number (2), length (2), end, check
    static constexpr size_t kHeaderSize = 5;

    // Empty when the body does not fit the 16-bit length (a null body is empty).
    static platform::Bytes build(uint16_t number, const platform::Bytes* body);
    // The body of a sound frame: long enough, its length inside the frame, check right.
    static std::optional<platform::Bytes> parseFull(const platform::Bytes& frame);

    CompactLinkFrame() = delete;
};

}  // namespace pos
