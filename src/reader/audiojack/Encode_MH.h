#pragma once
// Sine-cycle sample encoder of MH readers: a full cycle for a 1 bit, a half cycle for a 0,
// each N samples long, after 0.2 s of silence and a lead-in of zero bytes.
#include <vector>

#include "reader/audiojack/CSetting.h"
#include "reader/audiojack/Encode.h"

namespace pos {

class Encode_MH : public Encode {
public:
    explicit Encode_MH(const CSetting& setting);

    int32_t GetWaveLength(const uint8_t* bytes, int32_t count) override;
    int32_t EncodeData(int16_t* buffer, int32_t position, const uint8_t* bytes, int32_t count) override;

    int32_t samplesPerBit() const { return mSamplesPerBit; }
    int32_t silenceLength() const { return mSilenceLength; }
    int32_t leadInLength() const { return static_cast<int32_t>(mLeadIn.size()); }

private:
    int32_t writeBit(int16_t* buffer, int32_t position, int bit) const;
    int32_t writeByte(int16_t* buffer, int32_t position, uint8_t byte) const;

    int32_t mSamplesPerBit;
    int32_t mSilenceLength;
    std::vector<int16_t> mFullFromNegative, mFullFromPositive, mHalfFromNegative, mHalfFromPositive;
    std::vector<int16_t> mLeadIn;
};

}  // namespace pos
