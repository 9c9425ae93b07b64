// Reads of the dispatch-queue socket, taken step by step from its read-ahead buffer the way
// the socket takes them while the stream delivers pieces the input chooses: every read that
// completes must hand out exactly the bytes a plain reading of the stream gives (up to the
// first terminator, an exact length, or what was there), never more than its maximum, and a
// caller's buffer must keep the bytes before the read's start offset.
//
// Input: kinds, piece size, maximum length, read length, caller-buffer offset, then the
// terminator (1 to 3 bytes) and the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "net/socket/DQReadPacket.h"
#include "net/socket/DQSocketPreBuffer.h"

using platform::Bytes;

namespace {

constexpr uint8_t kUntouched = 0xEE;

struct Setup {
    uint8_t kinds;       // bit i (mod 8): read i waits for the terminator
    size_t piece;        // bytes the stream delivers at a time
    uint64_t maxLength;  // 0: none
    uint64_t readLength; // for reads without terminator; 0: whatever is there
    std::optional<uint64_t> callerOffset;  // reads into a caller's buffer at this offset
    Bytes term;
    Bytes stream;
};

std::optional<Setup> setupFrom(const uint8_t* input, size_t size) {
    if (size < 6) return std::nullopt;
    Setup s;
    s.kinds = input[0];
    s.piece = input[1] % 23 + 1;
    s.maxLength = input[2] % 4 == 0 ? 0 : input[2] / 4;
    s.readLength = input[3] % 2 == 0 ? 0 : input[3] / 2 + 1;
    if (input[4] & 1) s.callerOffset = input[4] >> 5;
    size_t termLength = (input[4] >> 1) % 3 + 1;
    if (size < 5 + termLength) return std::nullopt;
    s.term.assign(input + 5, input + 5 + termLength);
    s.stream.assign(input + 5 + termLength, input + size);
    return s;
}

// What a correct read starting at `from` hands out; none when it cannot complete.
// `available` is what the read-ahead buffer held when the read began.
std::optional<Bytes> expectedRead(const Setup& s, bool termRead, size_t from, uint64_t available) {
    auto begin = s.stream.begin() + static_cast<long>(from);
    if (termRead) {
        auto at = std::search(begin, s.stream.end(), s.term.begin(), s.term.end());
        if (at == s.stream.end()) return std::nullopt;
        auto end = at + static_cast<long>(s.term.size());
        if (s.maxLength > 0 && static_cast<uint64_t>(end - begin) > s.maxLength) return std::nullopt;
        return Bytes(begin, end);
    }
    if (s.readLength > 0) {
        if (s.stream.size() - from < s.readLength) return std::nullopt;
        return Bytes(begin, begin + static_cast<long>(s.readLength));
    }
    if (s.maxLength > 0) available = std::min(available, s.maxLength);
    if (available == 0) return std::nullopt;
    return Bytes(begin, begin + static_cast<long>(available));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    auto setup = setupFrom(input, size);
    if (!setup) return 0;
    const Setup& s = *setup;

    pos::DQSocketPreBuffer preBuffer(4);
    size_t delivered = 0;  // stream bytes moved into the read-ahead buffer
    size_t consumed = 0;   // stream bytes handed out by completed reads
    for (int index = 0; index < 10000; ++index) {
        bool termRead = (s.kinds >> (index % 8)) & 1;
        std::shared_ptr<Bytes> callerBuffer;
        if (s.callerOffset) callerBuffer = std::make_shared<Bytes>(*s.callerOffset, kUntouched);
        pos::DQReadPacket packet(callerBuffer, s.callerOffset.value_or(0), s.maxLength, -1,
                                 termRead ? 0 : s.readLength, termRead ? std::optional(s.term) : std::nullopt, index);
        uint64_t availableAtStart = 0;
        bool done = false;
        bool maxedOut = false;
        while (!done && !maxedOut) {
            if (preBuffer.availableBytes() == 0) {
                if (delivered == s.stream.size()) break;
                size_t n = std::min(s.piece, s.stream.size() - delivered);
                preBuffer.ensureCapacityForWrite(n);
                std::copy_n(s.stream.begin() + static_cast<long>(delivered), n, preBuffer.writeBuffer());
                preBuffer.didWrite(n);
                delivered += n;
            }
            if (packet.bytesDone == 0) availableAtStart = preBuffer.availableBytes();
            uint64_t taken;
            if (termRead) {
                bool found = false;
                taken = packet.readLengthForTermWithPreBuffer(preBuffer, found);
                if (taken > preBuffer.availableBytes()) std::abort();
                packet.append(preBuffer.readBuffer(), taken);
                preBuffer.didRead(taken);
                done = found;
                maxedOut = !done && s.maxLength > 0 && packet.bytesDone >= s.maxLength;
            } else {
                taken = packet.readLengthForNonTermWithHint(preBuffer.availableBytes());
                if (taken > preBuffer.availableBytes()) std::abort();
                packet.append(preBuffer.readBuffer(), taken);
                preBuffer.didRead(taken);
                done = s.readLength > 0 ? packet.bytesDone == s.readLength : packet.bytesDone > 0;
            }
        }
        auto expected = expectedRead(s, termRead, consumed, availableAtStart);
        if (!done) {
            // Only a read the stream cannot satisfy may stay open or end over its maximum.
            if (expected) std::abort();
            break;
        }
        Bytes result = packet.takeResult();
        if (!expected || result != *expected) std::abort();
        if (callerBuffer && !std::all_of(callerBuffer->begin(), callerBuffer->begin() + static_cast<long>(*s.callerOffset),
                                         [](uint8_t b) { return b == kUntouched; }))
            std::abort();
        consumed += result.size();
        if (consumed != delivered - preBuffer.availableBytes()) std::abort();
    }
    return 0;
}
