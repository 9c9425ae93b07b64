#pragma once
// One link frame waiting for the send thread.
#include <cstdint>

#include "platform/foundation/Bytes.h"

namespace pos {

struct SendPack {
    uint8_t mType = 0;        // the frame's type letter
    uint16_t mNum = 0;        // its frame number
    platform::Bytes mPack;    // the whole frame
    uint64_t mAbandonEpoch = 0;  // abandon count when queued: a later abandon (cancel, close) drops it
};

}  // namespace pos
