#pragma once
// The common base of what the run-loop socket's read and write queues hold.

namespace pos {

class RLPacket {
public:
    virtual ~RLPacket() = default;
};

}  // namespace pos
