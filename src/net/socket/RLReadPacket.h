#pragma once
// One queued read of the run-loop socket: whatever is available, an exact length, or up to a
// terminator; with the length rules that decide how many bytes each step takes.
#include <cstdint>
#include <memory>
#include <optional>

#include "net/socket/RLPacket.h"
#include "platform/foundation/Bytes.h"

namespace pos {

class RLReadPacket : public RLPacket {
public:
    // Without a caller's buffer the packet makes its own (start offset 0).
    RLReadPacket(std::shared_ptr<platform::Bytes> buffer, uint64_t startOffset, uint64_t maxLength, double timeout,
                 uint64_t readLength, std::optional<platform::Bytes> term, long tag);

    bool isTerminatorRead() const { return readLength == 0 && term.has_value(); }
    bool isAvailableRead() const { return readLength == 0 && !term.has_value(); }

    // Bytes a step of a read of whatever is available may take (256 at most, within the maximum).
    uint64_t availableReadLength() const;
    // A terminator read without pre-buffering: never more than could complete the terminator.
    uint64_t terminatorAwareLength() const;
    // A terminator read while the socket holds unread bytes: how many of them to take, and
    // whether they complete the terminator.
    uint64_t preBufferReadLength(const platform::Bytes& partial, bool& found) const;
    // Room left in a caller's buffer that still has its queued length; 0 when none applies.
    uint64_t callerBufferRoom() const;

    // Makes room for n more bytes after startOffset + bytesDone; returns where they go.
    uint8_t* prepareForBytes(uint64_t n);
    // After `justTaken` bytes came from the stream with pre-buffering on: looks for the
    // terminator; when found, the bytes after it go to the end of `partial` and bytesDone
    // shrinks by their count.
    bool findTerminatorAfterTaking(uint64_t justTaken, platform::Bytes& partial);
    bool endsWithTerminator() const;
    // The bytes of the finished read, cutting the buffer as the read kind requires.
    platform::Bytes takeResult();
    // The bytes read so far (for keeping them when the socket closes).
    platform::Bytes bytesSoFar() const;

    std::shared_ptr<platform::Bytes> buffer;
    uint64_t startOffset;
    uint64_t bytesDone = 0;
    uint64_t maxLength;
    double timeout;
    uint64_t readLength;
    std::optional<platform::Bytes> term;
    bool bufferOwner;
    uint64_t originalBufferLength;
    long tag;
};

}  // namespace pos
