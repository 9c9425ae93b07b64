#pragma once
// One queued write of the dispatch-queue socket.
#include <cstdint>

#include "net/socket/RLPacket.h"
#include "platform/foundation/Bytes.h"

namespace pos {

class DQWritePacket : public RLPacket {
public:
    DQWritePacket(platform::Bytes data, double time, long writeTag)
        : buffer(std::move(data)), tag(writeTag), timeout(time) {}

    platform::Bytes buffer;
    uint64_t bytesDone = 0;
    long tag;
    double timeout;
};

}  // namespace pos
