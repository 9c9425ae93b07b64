#pragma once
// Reassembles link frames from the pieces that arrive on the notify characteristic: skips
// bytes before a start byte, collects header, body, check and end bytes in a fixed buffer,
// queues each frame whose end byte is 0x03, and drops a partial frame after a long pause.
#include <array>
#include <cstdint>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "reader/bluetooth/RQueue.h"

namespace pos {

class LinkFrameAssembler {
public:
    static constexpr int32_t kBufferSize = 81920;

    LinkFrameAssembler();

    // Adds one piece. When the gap since the previous piece exceeds intervalTimeout seconds
    // the collected state (and any frame still queued) is dropped first.
    void parseRecvData(const platform::Bytes& piece, double intervalTimeout);
    // The oldest complete frame, or nothing.
    std::optional<platform::Bytes> takeFrame() { return recvQueue.OutQueue(); }
    size_t queuedFrames() { return recvQueue.Count(); }

    // Whether the gap was too long (the collected state was then dropped); notes the time.
    bool parseDataTimeout(double intervalTimeout);
    void resetRecvParamers();

    int32_t byteCount() const { return parseByteCount; }

private:
    void takeByte(uint8_t byte);

    std::array<uint8_t, kBufferSize> parseBuffer{};
    int32_t parseByteCount = 0;
    int32_t parseBodySize = 0;
    platform::TimePoint parseLastTime;
    RQueue<platform::Bytes> recvQueue{false};
};

}  // namespace pos
