#pragma once
// Reassembles compact link frames from notification pieces: waits for a start byte, reads the
// length at offsets 3-4, queues each frame whose byte before the check is 0x03, and drops a
// partial frame after a long pause.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "reader/bluetooth/RQueue.h"

namespace pos {

class CompactLinkFrameAssembler {
public:
    static constexpr int32_t kBufferSize = 81920;

    CompactLinkFrameAssembler();

    // Adds one piece; a gap longer than intervalTimeout seconds drops the collected state first.
    void parseRecvData(const platform::Bytes& piece, double intervalTimeout);
    std::optional<platform::Bytes> takeFrame() { return recvQueue.OutQueue(); }
    void resetRecvParamers();

private:
    void takeByte(uint8_t byte);

    std::array<uint8_t, kBufferSize> parseBuffer{};
    int32_t parseByteCount = 0;
    int32_t parseBodySize = 0;
    platform::TimePoint parseLastTime;
    RQueue<platform::Bytes> recvQueue{false};
};

}  // namespace pos
