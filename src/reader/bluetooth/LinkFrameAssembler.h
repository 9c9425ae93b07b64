#pragma once
// Reassembles link frames of either layout from the pieces that arrive on the notify
// characteristic: skips bytes before a start byte, collects header, body and trailer in a
// fixed buffer, queues each frame whose end byte is 0x03, and drops a partial frame after a
// long pause.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "reader/bluetooth/CompactLinkFrame.h"
#include "reader/bluetooth/LinkFrame.h"
#include "reader/bluetooth/RQueue.h"

namespace pos {

class LinkFrameAssembler {
public:
    static constexpr int32_t kBufferSize = 81920;

    // Where a layout keeps its 16-bit big-endian body length and its end byte. The header is
    // everything up to and including the length.
    struct Layout {
        size_t lengthOffset;
        size_t overhead;         // every byte that is not body
        size_t endBeforeLast;    // 0: the end byte closes the frame; 1: a check byte follows it
    };
    static constexpr Layout kLinkLayout{LinkFrame::kHeaderSize - 2, LinkFrame::kOverhead, 0};
    static constexpr Layout kCompactLayout{CompactLinkFrame::kHeaderSize - 2, CompactLinkFrame::kOverhead, 1};

    explicit LinkFrameAssembler(Layout layout = kLinkLayout);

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
    int32_t headerSize() const { return static_cast<int32_t>(layout_.lengthOffset + 2); }
    int32_t readBodySize() const;
    void endFrame();

    Layout layout_;
    std::array<uint8_t, kBufferSize> parseBuffer{};
    int32_t parseByteCount = 0;
    int32_t parseBodySize = 0;
    platform::TimePoint parseLastTime;
    RQueue<platform::Bytes> recvQueue{false};
};

}  // namespace pos
