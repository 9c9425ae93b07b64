/*
 * Turns a stream of received pieces into whole link frames for either layout. parseRecvData checks
 * the pause since the last piece, then feeds takeByte, which fills parseBuffer and queues a
 * finished frame. Only the start and end bytes are tested here; the check byte is left to the
 * parseFull of the frame's class. The queue has its own lock but the parse state has none, so
 * pieces must not be fed from two threads at once.
 */
#include "reader/bluetooth/LinkFrameAssembler.h"

#include <cmath>
#include <span>

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

LinkFrameAssembler::LinkFrameAssembler(Layout layout) : layout_(layout), parseLastTime(platform::Clock::now()) {}

void LinkFrameAssembler::resetRecvParamers() {
    recvQueue.EmptyQueue();
    parseBodySize = 0;
    parseByteCount = 0;
    parseBuffer.fill(0);
    parseLastTime = platform::Clock::now();
}

bool LinkFrameAssembler::parseDataTimeout(double intervalTimeout) {
    const platform::TimePoint now = platform::Clock::now();
    const double gap = std::fabs(platform::toSeconds(now - parseLastTime));
    bool tooLong = false;
    // The limit is what platform::Timeout makes of the interval, while the log line shows the
    // interval as passed in.
    if (gap > platform::toSeconds(platform::Timeout::length(platform::seconds(intervalTimeout)))) {
        RLogCtrl::makeLog("BluetoothManager:parseDataTimeout [%lf|%lf]", gap, intervalTimeout);
        resetRecvParamers();
        tooLong = true;
    }
    // Noted on each call, so the limit applies to the pause between pieces and not to the time a
    // whole frame takes.
    parseLastTime = now;
    return tooLong;
}

void LinkFrameAssembler::parseRecvData(const platform::Bytes& piece, double intervalTimeout) {
    parseDataTimeout(intervalTimeout);
    for (uint8_t byte : piece) takeByte(byte);
}

void LinkFrameAssembler::takeByte(uint8_t byte) {
    // The largest frame, 65535 + 8 = 65543 bytes, fits the buffer; this check keeps the index
    // inside it.
    if (parseByteCount >= kBufferSize) {
        RLogCtrl::makeLog("data parse error???data is too long.");
        endFrame();
    }
    if (parseByteCount == 0) {
        // Both layouts open with the same start byte.
        if (byte != LinkFrame::kStart) return;
        parseBuffer[0] = byte;
        parseByteCount = 1;
        return;
    }
    parseBuffer[static_cast<size_t>(parseByteCount++)] = byte;
    if (parseByteCount == headerSize()) {
        parseBodySize = readBodySize();
        RLogCtrl::makeLog("bodySize = %d", parseBodySize);
    }
    if (parseByteCount >= headerSize() && parseByteCount == parseBodySize + static_cast<int32_t>(layout_.overhead)) {
        // With a 3-byte body the link layout ends at 11 bytes with the end byte at index 10, the
        // compact one at 10 bytes with it at index 8.
        const size_t endAt = static_cast<size_t>(parseByteCount) - 1 - layout_.endBeforeLast;
        if (parseBuffer[endAt] == LinkFrame::kEnd)
            recvQueue.EnterQueue(platform::Bytes(parseBuffer.begin(), parseBuffer.begin() + parseByteCount));
        endFrame();
    }
}

int32_t LinkFrameAssembler::readBodySize() const {
    // The span covers just the header, whose last two bytes are the length: 01 00 gives 256.
    platform::ByteCursor cursor(std::span<const uint8_t>(parseBuffer.data(), static_cast<size_t>(headerSize())));
    const bool header = cursor.skip(layout_.lengthOffset);
    const auto length = cursor.u16be();
    return header && length ? *length : 0;
}

// Old bytes may stay in the buffer, because each position is rewritten before parseByteCount
// reaches past it.
void LinkFrameAssembler::endFrame() {
    parseByteCount = 0;
    parseBodySize = 0;
}

}  // namespace pos
