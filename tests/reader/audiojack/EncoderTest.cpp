// The sample encoders: F2F cells, lead, trailer and wake tone; MH cycles, silence and lead-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "reader/audiojack/CF2FSetting.h"
#include "reader/audiojack/CMHSetting.h"
#include "reader/audiojack/Encode_F2F.h"
#include "reader/audiojack/Encode_MH.h"

namespace pos {
namespace {

using platform::Bytes;

std::vector<int16_t> encode(Encode& encoder, const Bytes& bytes) {
    std::vector<int16_t> samples(static_cast<size_t>(encoder.GetWaveLength(bytes.data(), static_cast<int>(bytes.size()))));
    const int end = encoder.EncodeData(samples.data(), 0, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(end, static_cast<int>(samples.size()));
    return samples;
}

// Reads the cells back from level changes: a change in mid-cell makes a one.
std::vector<int> cells(const std::vector<int16_t>& samples, size_t from, int count) {
    std::vector<int> out;
    for (int cell = 0; cell < count; ++cell) {
        const size_t start = from + static_cast<size_t>(cell) * 12;
        out.push_back((samples[start + 2] > 0) != (samples[start + 9] > 0) ? 1 : 0);
    }
    return out;
}

TEST(EncodeF2FTest, LengthsOfPlainAndBootFrames) {
    CF2FSetting setting;
    Encode_F2F encoder(setting);
    const Bytes empty = {0x02, 'S', 0, 8, 0, 0, 0x5B, 0x03};
    EXPECT_EQ(encoder.GetWaveLength(empty.data(), 8), 2928);
    Bytes boot = {0x02, 'P', 0, 8, 0, 10};
    boot.resize(18, 0x01);
    EXPECT_EQ(encoder.GetWaveLength(boot.data(), 18), 4248 + 13230);
    const Bytes shortBoot = {0x02, 'P'};
    EXPECT_EQ(encoder.GetWaveLength(shortBoot.data(), 2), (156 + 22) * 12);
    int16_t untouched = 7;
    EXPECT_EQ(encoder.AddSilence(&untouched, 0, 0), 0);
    EXPECT_EQ(untouched, 7);
}

TEST(EncodeF2FTest, CellsSoftEdgesAndBootWakeTone) {
    CF2FSetting setting;
    Encode_F2F encoder(setting);
    const std::vector<int16_t> plain = encode(encoder, {0x00, 0x80});
    // Nothing precedes the first sample: the high one-cell pattern.
    EXPECT_EQ(std::vector<int16_t>(plain.begin(), plain.begin() + 12),
              (std::vector<int16_t>{18000, 30000, 30000, 30000, 30000, 18000, -18000, -30000, -30000, -30000, -30000,
                                    -18000}));
    EXPECT_EQ(cells(plain, 0, 40), std::vector<int>(40, 1));
    EXPECT_EQ(cells(plain, 40 * 12, 22), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,   //
                                                             0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
    // Every cell boundary is a level change.
    for (size_t boundary = 12; boundary < plain.size(); boundary += 12)
        EXPECT_NE(plain[boundary - 1] > 0, plain[boundary] > 0) << boundary;
    const std::vector<int16_t> boot = encode(encoder, {0x02, 'P', 0, 8, 0, 0, 0, 0x03});
    EXPECT_EQ(std::vector<int16_t>(boot.begin(), boot.begin() + 4), (std::vector<int16_t>{0, 30000, 0, -30000}));
}

TEST(EncodeMHTest, LengthsTablesAndBitShapes) {
    CMHSetting setting;
    EXPECT_EQ(setting.GetMaxFrameLength(), 236);
    EXPECT_EQ(setting.GetVoltage(), 1);
    Encode_MH encoder(setting);
    EXPECT_EQ(encoder.samplesPerBit(), 12);
    EXPECT_EQ(encoder.silenceLength(), 8820);
    EXPECT_EQ(encoder.leadInLength(), 4320);
    EXPECT_EQ(encoder.GetWaveLength(nullptr, 0), 14772);
    const std::vector<int16_t> samples = encode(encoder, {});
    EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + 8820, [](int16_t s) { return s == 0; }));
    // The lead-in starts at the negative peak; a 0 bit is half a cycle and ends positive, so
    // the next bit starts at the positive peak.
    EXPECT_EQ(samples[8820], -32767);
    EXPECT_GT(samples[8820 + 11], 0);
    EXPECT_EQ(samples[8820 + 12], 32767);
}

}  // namespace
}  // namespace pos
