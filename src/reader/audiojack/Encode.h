#pragma once
// Abstract sample encoder: frame bytes to 16-bit mono samples.
#include <cstdint>

namespace pos {

class Encode {
public:
    virtual ~Encode() = default;
    // Samples that EncodeData writes for these bytes.
    virtual int32_t GetWaveLength(const uint8_t* bytes, int32_t count) = 0;
    // Writes from position on; returns the position after the last sample written.
    virtual int32_t EncodeData(int16_t* buffer, int32_t position, const uint8_t* bytes, int32_t count) = 0;
    virtual int32_t AddSilence(int16_t* buffer, int32_t position, int32_t count) {
        if (count < 1 || !buffer) return count < 1 ? position : position + count;
        for (int32_t i = 0; i < count; ++i) buffer[position + i] = 0;
        return position + count;
    }
    virtual int32_t FinishWave(int32_t value) { return value; }
};

}  // namespace pos
