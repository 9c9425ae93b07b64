#pragma once
// F2F (Aiken biphase) sample encoder of frames sent to the reader: every cell starts with a
// level change and a one-cell changes again in its middle; a wake tone precedes a boot frame,
// a lead of one-cells and a trailer follow the characters.
#include <vector>

#include "reader/audiojack/CSetting.h"
#include "reader/audiojack/Encode.h"

namespace pos {

class Encode_F2F : public Encode {
public:
    explicit Encode_F2F(const CSetting& setting);

    int32_t GetWaveLength(const uint8_t* bytes, int32_t count) override;
    int32_t EncodeData(int16_t* buffer, int32_t position, const uint8_t* bytes, int32_t count) override;

    int32_t samplesPerCell() const { return mSamplesPerCell; }
    int32_t wakeToneLength() const { return mWakeLength; }

private:
    static bool isBootFrame(const uint8_t* bytes, int32_t count) { return bytes && count >= 3 && bytes[1] == 0x50; }
    int32_t writeCell(int16_t* buffer, int32_t position, int bit);
    int32_t writeCharacter(int16_t* buffer, int32_t position, uint8_t byte);

    int32_t mSamplesPerCell;
    int32_t mWakeLength;
    std::vector<int16_t> mWakeTone;
    std::vector<int16_t> mOneHigh, mOneLow, mZeroHigh, mZeroLow;
    std::vector<uint8_t> mTrailer;
};

}  // namespace pos
