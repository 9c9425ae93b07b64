/*
 * Rebuilds compact link frames from received pieces, one byte at a time. parseRecvData first drops
 * old state after a long pause, then hands each byte to takeByte, which waits for a start byte,
 * learns the body length from the header and queues the frame when its last byte arrives. The
 * check byte is not tested here; CompactLinkFrame::parseFull does that.
 */
#include "reader/bluetooth/CompactLinkFrameAssembler.h"

#include <cmath>

#include "reader/bluetooth/CompactLinkFrame.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

CompactLinkFrameAssembler::CompactLinkFrameAssembler() : parseLastTime(platform::Clock::now()) {}

void CompactLinkFrameAssembler::resetRecvParamers() {
    recvQueue.EmptyQueue();
    parseBodySize = 0;
    parseByteCount = 0;
    parseLastTime = platform::Clock::now();
}

void CompactLinkFrameAssembler::parseRecvData(const platform::Bytes& piece, double intervalTimeout) {
    const platform::TimePoint now = platform::Clock::now();
    // For the first piece the gap runs from construction or the last reset.
    const double gap = std::fabs(platform::toSeconds(now - parseLastTime));
    if (gap > intervalTimeout) {
        RLogCtrl::makeLog("BluetoothManager:parseDataTimeout [%lf|%lf]", gap, intervalTimeout);
        resetRecvParamers();
    }
    parseLastTime = now;
    for (uint8_t byte : piece) takeByte(byte);
}

void CompactLinkFrameAssembler::takeByte(uint8_t byte) {
    if (parseByteCount >= kBufferSize) {
        RLogCtrl::makeLog("parseRecvData : data is too long %d", parseByteCount);
        parseByteCount = 0;
        parseBodySize = 0;
    }
    if (parseByteCount == 0) {
        if (byte != CompactLinkFrame::kStart) return;
        parseBuffer[0] = byte;
        parseByteCount = 1;
        return;
    }
    parseBuffer[static_cast<size_t>(parseByteCount++)] = byte;
    if (parseByteCount == static_cast<int32_t>(CompactLinkFrame::kHeaderSize)) {
        parseBodySize = (parseBuffer[3] << 8) | parseBuffer[4];
        RLogCtrl::makeLog("bodySize = %d", parseBodySize);
    }
    // Body length 3 completes at 3 + 7 = 10 bytes, with the end byte at index 8 and the check at
    // 9. With another value at index 8 the frame is dropped, and the next byte is searched for a
    // new start.
    if (parseByteCount >= static_cast<int32_t>(CompactLinkFrame::kHeaderSize) &&
        parseByteCount == parseBodySize + static_cast<int32_t>(CompactLinkFrame::kOverhead)) {
        if (parseBuffer[static_cast<size_t>(parseByteCount - 2)] == CompactLinkFrame::kEnd)
            recvQueue.EnterQueue(platform::Bytes(parseBuffer.begin(), parseBuffer.begin() + parseByteCount));
        parseByteCount = 0;
        parseBodySize = 0;
    }
}

}  // namespace pos
