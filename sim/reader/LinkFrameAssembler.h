#pragma once
// Collects link frames from the pieces they arrive in: skips bytes before a start byte,
// reads the body length, and yields each complete frame whose end byte is sound. A
// partial frame is dropped when the next piece comes after too long a gap.
#include <cstddef>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"

namespace sim {

class LinkFrameAssembler {
public:
    explicit LinkFrameAssembler(platform::Duration maxGap) : maxGap_(maxGap) {}

    // The raw frames (start byte to end byte) that this piece completed, in order. The check
    // byte is not tested here.
    std::vector<platform::Bytes> add(const platform::Bytes& piece, platform::TimePoint now);
    void reset();

    bool collecting() const { return !buffer_.empty(); }
    // Frames dropped for a wrong end byte or a gap.
    size_t dropped() const { return dropped_; }

private:
    void addByte(uint8_t byte, std::vector<platform::Bytes>& completed);

    platform::Duration maxGap_;
    platform::Bytes buffer_;
    platform::TimePoint lastPiece_{};
    size_t dropped_ = 0;
};

}  // namespace sim
