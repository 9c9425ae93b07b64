#pragma once
// One message of the audio-jack link: type letter, data bytes, last-frame flag and the
// frame number it arrived with.
#include <cstdint>

#include "platform/foundation/Bytes.h"

namespace pos {

struct CommData {
    static constexpr int32_t kData = 'D';
    static constexpr int32_t kProgress = 'M';
    static constexpr int32_t kAck = 'A';
    static constexpr int32_t kNak = 'N';
    static constexpr int32_t kBoot = 'P';
    static constexpr int32_t kCancel = 'C';
    static constexpr int32_t kShutDown = 'S';

    int32_t commtype = kAck;
    platform::Bytes commdata;
    uint8_t isFrameOver = 0;
    int32_t frameNum = 0;

    CommData() = default;
    explicit CommData(int32_t type, platform::Bytes data = {}) : commtype(type), commdata(std::move(data)) {}
};

}  // namespace pos
