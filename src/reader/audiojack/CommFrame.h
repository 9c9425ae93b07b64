#pragma once
// One audio-jack frame in memory and its wire bytes:
// STX, type, number (2), length (2), data, LRC, end byte (ETB or ETX), extension.
#include <cstdint>

#include "platform/foundation/Bytes.h"

namespace pos {

struct CommFrame {
    static constexpr uint8_t kSTX = 0x02;
    static constexpr uint8_t kETX = 0x03;
    static constexpr uint8_t kETB = 0x17;

    uint8_t frameSTX = 0;
    int32_t frameType = 'A';
    int16_t frameNumber = 0;
    int16_t frameLength = 0;
    platform::Bytes frameData;
    uint8_t frameLRC = 0;
    uint8_t frameETX = 0;
    platform::Bytes frameExtension;

    platform::Bytes toByteArray() const;
};

}  // namespace pos
