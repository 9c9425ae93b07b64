/*
 * Keeps the account of one read. The bytes received so far lie in the buffer from startOffset,
 * bytesDone counts them, and append writes behind them and moves the count on. A readLength
 * function says how much to take next, before append is called. takeResult belongs at the end,
 * because it moves the contents out of a buffer the packet owns.
 */
#include "net/socket/DQReadPacket.h"

#include <algorithm>
#include <cstring>

namespace pos {

using platform::Bytes;

DQReadPacket::DQReadPacket(std::shared_ptr<Bytes> callerBuffer, uint64_t offset, uint64_t max, double time,
                           uint64_t length, std::optional<Bytes> terminator, long readTag)
    : buffer(std::move(callerBuffer)),
      startOffset(offset),
      maxLength(max),
      timeout(time),
      readLength(length),
      term(std::move(terminator)),
      bufferOwner(!buffer),
      originalBufferLength(buffer ? buffer->size() : 0),
      tag(readTag) {
    // bufferOwner and originalBufferLength were set from the member buffer, which is declared
    // before them, so they still describe what the caller passed.
    if (!buffer) {
        buffer = std::make_shared<Bytes>(readLength, 0);
        startOffset = 0;
    }
}

uint64_t DQReadPacket::readLengthForNonTermWithHint(uint64_t hint) const {
    // With readLength 10, bytesDone 4 and 20 bytes on offer, this gives 6.
    if (readLength > 0) return std::min(hint, readLength - bytesDone);
    if (maxLength > 0) return std::min(hint, maxLength - std::min(maxLength, bytesDone));
    return hint;
}

uint64_t DQReadPacket::readLengthForTermWithPreBuffer(const DQSocketPreBuffer& preBuffer, bool& found) const {
    const Bytes& t = *term;
    uint64_t available = preBuffer.availableBytes();
    if (bytesDone + available < t.size()) return available;
    uint64_t window = available;
    if (maxLength > 0) window = std::min(window, maxLength - std::min(maxLength, bytesDone));
    // Up to one byte less than the terminator is taken from what the packet already holds, so a
    // terminator split between two steps is found. With CR LF, CR held and LF next, tail is 1, the
    // match is at 0 and the result is 0 + 2 - 1 = 1.
    uint64_t tail = std::min<uint64_t>(bytesDone, t.size() - 1);
    Bytes sequence(buffer->begin() + static_cast<long>(startOffset + bytesDone - tail),
                   buffer->begin() + static_cast<long>(startOffset + bytesDone));
    sequence.insert(sequence.end(), preBuffer.readBuffer(), preBuffer.readBuffer() + window);
    auto at = std::search(sequence.begin(), sequence.end(), t.begin(), t.end());
    if (at == sequence.end()) {
        found = false;
        return window;
    }
    found = true;
    return static_cast<uint64_t>(at - sequence.begin()) + t.size() - tail;
}

void DQReadPacket::append(const uint8_t* bytes, uint64_t n) {
    if (n == 0) return;
    uint64_t needed = startOffset + bytesDone + n;
    if (buffer->size() < needed) buffer->resize(needed);
    std::memcpy(buffer->data() + startOffset + bytesDone, bytes, n);
    bytesDone += n;
}

Bytes DQReadPacket::takeResult() {
    if (bufferOwner) {
        buffer->resize(bytesDone);
        return std::move(*buffer);
    }
    // A caller's buffer that grew is cut back to the data, but not below its original size.
    if (buffer->size() > originalBufferLength)
        buffer->resize(std::max(originalBufferLength, startOffset + bytesDone));
    auto begin = buffer->begin() + static_cast<long>(startOffset);
    return Bytes(begin, begin + static_cast<long>(bytesDone));
}

}  // namespace pos
