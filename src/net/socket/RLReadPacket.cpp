/*
 * Works out how many bytes each step of a read may take and keeps the bytes in one buffer. The
 * valid bytes run from startOffset for bytesDone bytes, and the position after them is where
 * prepareForBytes() makes room. The terminator methods dereference term, so they need it to be
 * set. takeResult() ends the packet's use, while bytesSoFar() copies and leaves it intact.
 */
#include "net/socket/RLReadPacket.h"

#include <algorithm>

namespace pos {

using platform::Bytes;

namespace {
constexpr uint64_t kStep = 256;
}

// bufferOwner and originalBufferLength are computed from the member buffer, which is declared
// before them and so already holds the caller's pointer.
RLReadPacket::RLReadPacket(std::shared_ptr<Bytes> callerBuffer, uint64_t offset, uint64_t max, double time,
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
    if (!buffer) {
        buffer = std::make_shared<Bytes>();
        startOffset = 0;
    }
}

uint64_t RLReadPacket::availableReadLength() const {
    // The inner min keeps the unsigned subtraction from wrapping; with maxLength 300 and bytesDone
    // 256 the step is 44.
    if (maxLength > 0) return std::min(kStep, maxLength - std::min(maxLength, bytesDone));
    return kStep;
}

uint64_t RLReadPacket::terminatorAwareLength() const {
    const Bytes& t = *term;
    uint64_t length = t.size();
    if (bytesDone > 0 && t.size() > 1) {
        // The longest tail of what was read that is a beginning of the terminator.
        const uint8_t* done = buffer->data() + startOffset;
        uint64_t longest = std::min<uint64_t>(bytesDone, t.size() - 1);
        // The longest match leaves the fewest bytes to ask for, so the read cannot run past the
        // terminator: after CR, a CR LF terminator needs 1 more byte.
        for (uint64_t k = longest; k > 0; --k) {
            if (std::equal(done + bytesDone - k, done + bytesDone, t.begin())) {
                length = t.size() - k;
                break;
            }
        }
    }
    if (maxLength > 0) length = std::min(length, maxLength - std::min(maxLength, bytesDone));
    return length;
}

uint64_t RLReadPacket::preBufferReadLength(const Bytes& partial, bool& found) const {
    found = false;
    const Bytes& t = *term;
    uint64_t window = partial.size();
    if (maxLength > 0) window = std::min(window, maxLength - std::min(maxLength, bytesDone));
    // A terminator may straddle old and new bytes, so the last t.size() - 1 bytes read are
    // searched too. With CR read and LF X waiting, the match is at 0 and the result is 0 + 2 - 1 =
    // 1.
    uint64_t tail = std::min<uint64_t>(bytesDone, t.size() - 1);
    Bytes sequence(buffer->begin() + static_cast<long>(startOffset + bytesDone - tail),
                   buffer->begin() + static_cast<long>(startOffset + bytesDone));
    sequence.insert(sequence.end(), partial.begin(), partial.begin() + static_cast<long>(window));
    if (sequence.size() < t.size()) return partial.size();
    auto at = std::search(sequence.begin(), sequence.end(), t.begin(), t.end());
    if (at == sequence.end()) return partial.size();
    found = true;
    return static_cast<uint64_t>(at - sequence.begin()) + t.size() - tail;
}

uint64_t RLReadPacket::callerBufferRoom() const {
    if (bufferOwner || buffer->size() != originalBufferLength) return 0;
    uint64_t used = startOffset + bytesDone;
    return buffer->size() > used ? buffer->size() - used : 0;
}

uint8_t* RLReadPacket::prepareForBytes(uint64_t n) {
    // Resizing may move the storage, so the returned pointer holds only until the buffer next
    // changes size; bytesDone is left for the caller to advance.
    uint64_t needed = startOffset + bytesDone + n;
    if (buffer->size() < needed) buffer->resize(needed);
    return buffer->data() + startOffset + bytesDone;
}

bool RLReadPacket::findTerminatorAfterTaking(uint64_t justTaken, Bytes& partial) {
    const Bytes& t = *term;
    uint64_t readEnd = startOffset + bytesDone;
    uint64_t searchFrom = readEnd - justTaken;
    // bytesDone must already include justTaken. With 10 bytes done, 4 of them new, and a 2-byte
    // terminator, the search starts at byte 5.
    uint64_t back = std::min<uint64_t>(t.size() - 1, searchFrom - startOffset);
    searchFrom -= back;
    auto begin = buffer->begin() + static_cast<long>(searchFrom);
    auto end = buffer->begin() + static_cast<long>(readEnd);
    auto at = std::search(begin, end, t.begin(), t.end());
    if (at == end) return false;
    auto after = at + static_cast<long>(t.size());
    uint64_t extra = static_cast<uint64_t>(end - after);
    partial.insert(partial.end(), after, end);
    bytesDone -= extra;
    return true;
}

bool RLReadPacket::endsWithTerminator() const {
    const Bytes& t = *term;
    if (bytesDone < t.size()) return false;
    auto end = buffer->begin() + static_cast<long>(startOffset + bytesDone);
    return std::equal(end - static_cast<long>(t.size()), end, t.begin());
}

Bytes RLReadPacket::takeResult() {
    if (bufferOwner) {
        buffer->resize(bytesDone);
        return std::move(*buffer);
    }
    // A caller's buffer is never cut below its queued length: queued at 10 with offset 4, it is
    // cut to 24 after 20 bytes.
    if (buffer->size() > originalBufferLength)
        buffer->resize(std::max(originalBufferLength, startOffset + bytesDone));
    return bytesSoFar();
}

Bytes RLReadPacket::bytesSoFar() const {
    auto begin = buffer->begin() + static_cast<long>(startOffset);
    return Bytes(begin, begin + static_cast<long>(bytesDone));
}

}  // namespace pos
