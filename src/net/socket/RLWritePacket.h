#pragma once
// One queued write of the run-loop socket.
#include <cstdint>

#include "net/socket/RLPacket.h"
#include "platform/foundation/Bytes.h"

namespace pos {

class RLWritePacket : public RLPacket {
public:
    RLWritePacket(platform::Bytes data, double time, long writeTag)
        : buffer(std::move(data)), timeout(time), tag(writeTag) {}

    platform::Bytes buffer;
    uint64_t bytesDone = 0;
    double timeout;
    long tag;
};

}  // namespace pos
