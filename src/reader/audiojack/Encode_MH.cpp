/*
 * Renders bytes as 16-bit audio samples from four sine tables built once in the constructor. Each
 * bit's table is chosen by the last sample already in the buffer, so bits have to be written in
 * order and without gaps. GetWaveLength gives the room in samples that EncodeData needs.
 */
#include "reader/audiojack/Encode_MH.h"

#include <algorithm>
#include <cmath>

#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

namespace {
constexpr double kPi = 3.14159265358979323846;

// The end angle is left out, so the next bit's table can begin there without a doubled peak.
std::vector<int16_t> cycleTable(int32_t n, double span, double phase) {
    std::vector<int16_t> table(n);
    for (int32_t i = 0; i < n; ++i)
        table[i] = static_cast<int16_t>(32767.0 * std::sin(span * i / n + phase));  // truncated toward zero
    return table;
}
}  // namespace

Encode_MH::Encode_MH(const CSetting& setting)
    : mSamplesPerBit(std::max(1, setting.GetSendSampleRate() / std::max(1, setting.GetSendBaudRate()))),
      mSilenceLength(static_cast<int32_t>(setting.GetSendSampleRate() * 0.2)) {
    const int32_t n = mSamplesPerBit;
    mFullFromNegative = cycleTable(n, 2 * kPi, 3 * kPi / 2);
    mFullFromPositive = cycleTable(n, 2 * kPi, kPi / 2);
    mHalfFromNegative = cycleTable(n, kPi, 3 * kPi / 2);
    mHalfFromPositive = cycleTable(n, kPi, kPi / 2);
    // Bytes in 0.1 s of sending: 2400 baud gives 30, or 240 zero bits. This even number of half
    // cycles ends low again, where the next bit starts.
    const int zeroBytes = static_cast<int>(static_cast<float>(setting.GetSendBaudRate()) * 0.1f * 0.125f);
    mLeadIn.assign(static_cast<size_t>(zeroBytes) * 8 * n, 0);
    int32_t position = 0;
    for (int i = 0; i < zeroBytes; ++i) position = writeByte(mLeadIn.data(), position, 0x00);
}

int32_t Encode_MH::writeBit(int16_t* buffer, int32_t position, int bit) const {
    // A 0 ends on the opposite side and a 1 on the same side, so the last sample tells where the
    // wave stands; silence or position 0 counts as negative.
    const bool fromPositive = position >= 1 && buffer[position - 1] >= 1;
    const std::vector<int16_t>& table =
        bit ? (fromPositive ? mFullFromPositive : mFullFromNegative) : (fromPositive ? mHalfFromPositive : mHalfFromNegative);
    std::copy(table.begin(), table.end(), buffer + position);
    return position + mSamplesPerBit;
}

int32_t Encode_MH::writeByte(int16_t* buffer, int32_t position, uint8_t byte) const {
    for (int bit = 7; bit >= 0; --bit) position = writeBit(buffer, position, (byte >> bit) & 1);
    return position;
}

int32_t Encode_MH::GetWaveLength(const uint8_t*, int32_t count) {
    // 136 bits are the 17 bytes EncodeData puts around the data: 8 zeros, 0xC9 and 8 zeros.
    const int32_t length = mSilenceLength + leadInLength() + mSamplesPerBit * (8 * std::max(0, count) + 136);
    RLogCtrl::makeLog("Encode_MH GetWaveLength:%d", length);
    return length;
}

int32_t Encode_MH::EncodeData(int16_t* buffer, int32_t position, const uint8_t* bytes, int32_t count) {
    if (!buffer) return position;
    position = AddSilence(buffer, position, mSilenceLength);
    std::copy(mLeadIn.begin(), mLeadIn.end(), buffer + position);
    position += leadInLength();
    for (int i = 0; i < 8; ++i) position = writeByte(buffer, position, 0x00);
    position = writeByte(buffer, position, 0xC9);
    for (int32_t i = 0; i < count; ++i) position = writeByte(buffer, position, bytes[i]);
    for (int i = 0; i < 8; ++i) position = writeByte(buffer, position, 0x00);
    return position;
}

}  // namespace pos
