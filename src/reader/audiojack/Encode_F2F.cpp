/*
 * Turns frame bytes into samples whose level flips at every cell boundary, with a one-bit flipping
 * once more in mid-cell. The constructor prepares each cell shape in both polarities, and
 * EncodeData strings them together as lead, characters, trailer and tail, after a wake tone for a
 * boot frame. Each cell takes its polarity from the sample before it, so cells must be written in
 * order and without gaps.
 */
#include "reader/audiojack/Encode_F2F.h"

#include <algorithm>

namespace pos {

namespace {
constexpr int16_t kLevel = 30000;
constexpr int16_t kSoft = 18000;
constexpr int kLeadCells = 40;
constexpr int kTailZeroCells = 6;
}  // namespace

Encode_F2F::Encode_F2F(const CSetting& setting)
    : mSamplesPerCell(std::max(2, setting.GetSendSampleRate() / std::max(1, setting.GetSendBaudRate()))),
      mWakeLength(static_cast<int32_t>(static_cast<float>(setting.GetSendSampleRate()) * 0.3f)),
      mTrailer(10, 0x05) {
    static const int16_t tone[4] = {0, kLevel, 0, -kLevel};
    mWakeTone.resize(mWakeLength);
    for (int32_t i = 0; i < mWakeLength; ++i) mWakeTone[i] = tone[i % 4];

    const int32_t s = mSamplesPerCell;
    // With the default rates a cell has 44100 / 3675 = 12 samples and flips after 6. The minimum
    // of 2 samples per cell keeps h - 1 from going negative.
    const int32_t h = s / 2;
    mOneHigh.resize(s);
    mZeroHigh.assign(s, kLevel);
    for (int32_t i = 0; i < s; ++i) mOneHigh[i] = i < h ? kLevel : -kLevel;
    mOneHigh[0] = kSoft;
    mOneHigh[h - 1] = kSoft;
    mOneHigh[h] = -kSoft;
    mOneHigh[s - 1] = -kSoft;
    mZeroHigh[0] = kSoft;
    mZeroHigh[s - 1] = kSoft;
    mOneLow.resize(s);
    mZeroLow.resize(s);
    for (int32_t i = 0; i < s; ++i) {
        mOneLow[i] = static_cast<int16_t>(-mOneHigh[i]);
        mZeroLow[i] = static_cast<int16_t>(-mZeroHigh[i]);
    }
}

int32_t Encode_F2F::GetWaveLength(const uint8_t* bytes, int32_t count) {
    // Must match what EncodeData writes: 40 lead cells, 10 trailer characters of 11 cells and 6
    // tail cells make 156. Eight bytes add 88, giving 244 cells or 2928 samples at 12 per cell.
    const int32_t cells = 156 + 11 * std::max(0, count);
    return cells * mSamplesPerCell + (isBootFrame(bytes, count) ? mWakeLength : 0);
}

int32_t Encode_F2F::writeCell(int16_t* buffer, int32_t position, int bit) {
    // The softened edge samples keep their sign, so the last one still shows the level the
    // previous cell ended on.
    const bool previousHigh = position > 0 && buffer[position - 1] > 0;
    const std::vector<int16_t>& pattern =
        bit ? (previousHigh ? mOneLow : mOneHigh) : (previousHigh ? mZeroLow : mZeroHigh);
    std::copy(pattern.begin(), pattern.end(), buffer + position);
    return position + mSamplesPerCell;
}

// Sends a zero, the eight bits lowest first, an even parity bit and a one. For 0x05 the cells are
// 0, 10100000, 0, 1: two ones, so the parity is 0.
int32_t Encode_F2F::writeCharacter(int16_t* buffer, int32_t position, uint8_t byte) {
    position = writeCell(buffer, position, 0);
    int ones = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int value = (byte >> bit) & 1;
        ones += value;
        position = writeCell(buffer, position, value);
    }
    position = writeCell(buffer, position, ones & 1);
    return writeCell(buffer, position, 1);
}

int32_t Encode_F2F::EncodeData(int16_t* buffer, int32_t position, const uint8_t* bytes, int32_t count) {
    if (!buffer) return position;
    // GetWaveLength makes the same test, so the buffer has room for the tone. At 44100 Hz the tone
    // is 13230 samples long and ends on a high one, so the lead then starts low.
    if (isBootFrame(bytes, count)) {
        std::copy(mWakeTone.begin(), mWakeTone.end(), buffer + position);
        position += mWakeLength;
    }
    // The lead's pattern is chosen once from the sample before it; each one-cell ends at
    // the level opposite to its start, so repeating it alternates the boundaries.
    const bool previousHigh = position > 0 && buffer[position - 1] > 0;
    const std::vector<int16_t>& lead = previousHigh ? mOneLow : mOneHigh;
    for (int cell = 0; cell < kLeadCells; ++cell) {
        std::copy(lead.begin(), lead.end(), buffer + position);
        position += mSamplesPerCell;
    }
    for (int32_t i = 0; i < count; ++i) position = writeCharacter(buffer, position, bytes[i]);
    for (uint8_t byte : mTrailer) position = writeCharacter(buffer, position, byte);
    for (int cell = 0; cell < kTailZeroCells; ++cell) position = writeCell(buffer, position, 0);
    return position;
}

}  // namespace pos
