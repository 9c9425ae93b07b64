#pragma once
// One queued read of the dispatch-queue socket (whatever is available, an exact length, or
// up to a terminator) with the length rules that decide how much each step takes.
#include <cstdint>
#include <memory>
#include <optional>

#include "net/socket/DQSocketPreBuffer.h"
#include "net/socket/RLPacket.h"
#include "platform/foundation/Bytes.h"

namespace pos {

class DQReadPacket : public RLPacket {
public:
    DQReadPacket(std::shared_ptr<platform::Bytes> buffer, uint64_t startOffset, uint64_t maxLength, double timeout,
                 uint64_t readLength, std::optional<platform::Bytes> term, long tag);

    // Bytes to take of h available for a read without a terminator.
    uint64_t readLengthForNonTermWithHint(uint64_t hint) const;
    // Bytes to take from the read-ahead buffer for a terminator read, and whether they end
    // with the terminator (which may begin in bytes the packet already holds).
    uint64_t readLengthForTermWithPreBuffer(const DQSocketPreBuffer& preBuffer, bool& found) const;
    void append(const uint8_t* bytes, uint64_t n);
    platform::Bytes takeResult();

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
