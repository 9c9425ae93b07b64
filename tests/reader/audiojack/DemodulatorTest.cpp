// The demodulator's stages: the filter, zero crossings with hysteresis, silence, and a frame
// too short to be one.
#include <gtest/gtest.h>

#include <vector>

#include "reader/audiojack/F2FDemodulator.h"
#include "reader/audiojack/FrameUtil.h"
#include "sim/audioreader/ReaderWaveEncoder.h"

namespace pos {
namespace {

TEST(DemodulatorTest, FilterKeepsTheEdgesAndSmoothsTheMiddle) {
    std::vector<int16_t> in(40, 0);
    in[20] = 2100;
    std::vector<int16_t> out(40);
    EXPECT_EQ(F2FDemodulator::FirFilter(in.data(), 29, out.data()), -1);
    ASSERT_EQ(F2FDemodulator::FirFilter(in.data(), 40, out.data()), 40);
    EXPECT_EQ(out[20], 700);
    EXPECT_EQ(out[17], -200);
    EXPECT_EQ(out[19], 600);
    std::vector<int16_t> loud(40, 32767);
    ASSERT_EQ(F2FDemodulator::FirFilter(loud.data(), 40, out.data()), 40);
    EXPECT_EQ(out[20], 32767);
}

TEST(DemodulatorTest, CrossingIsConfirmedOnlyOnceTheLevelHasMovedFarEnough) {
    F2FDemodulator demodulator;
    F2FDemodulator::CrossingState state;
    std::vector<int32_t> intervals;
    const std::vector<int16_t> samples = {-900, -800, 0, 5, 100, 300, 599, 700, 800, -700, -900};
    demodulator.FindZeroCrossings(samples.data(), static_cast<int>(samples.size()), intervals, state);
    // The rise from 0 is confirmed at +700 (600 above the 0 before the crossing), and placed
    // at the pair (0, 5): 2 samples from the start. The fall is confirmed at once.
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_EQ(intervals[0], 2 * 256);
    EXPECT_EQ(intervals[1], 6 * 256 + 800 * 256 / 1500);
}

TEST(DemodulatorTest, SilenceGivesRandomLongIntervalsAndNeverAFrame) {
    F2FDemodulator demodulator;
    F2FDemodulator::CrossingState state;
    std::vector<int32_t> intervals;
    const std::vector<int16_t> silence(1000, 0);
    demodulator.FindZeroCrossings(silence.data(), 1000, intervals, state);
    EXPECT_EQ(intervals.size(), 3u);  // one every 250 samples
    for (int32_t interval : intervals) {
        EXPECT_GE(interval, 50 * 256);
        EXPECT_LT(interval, 3050 * 256);
    }
    std::vector<uint8_t> cells(F2FDemodulator::kOutputCells);
    const std::vector<int16_t> buffer(200, 0);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(demodulator.Demodulate(cells.data(), buffer.data(), 200, i == 0), -1);
}

int demodulateAll(const std::vector<int16_t>& wave, std::vector<uint8_t>& cells) {
    F2FDemodulator demodulator;
    cells.assign(F2FDemodulator::kOutputCells, 0);
    std::vector<int16_t> padded(300, 0);
    padded.insert(padded.end(), wave.begin(), wave.end());
    padded.resize(padded.size() + 1000, 0);
    for (size_t offset = 0; offset + 200 <= padded.size(); offset += 200) {
        const int k = demodulator.Demodulate(cells.data(), padded.data() + offset, 200, offset == 0);
        if (k > 0) return k;
    }
    return -1;
}

TEST(DemodulatorTest, TooShortAFrameYieldsNothing) {
    std::vector<uint8_t> cells;
    EXPECT_EQ(demodulateAll(sim::ReaderWaveEncoder().encode({0x02}), cells), -1);
    EXPECT_GT(demodulateAll(sim::ReaderWaveEncoder().encode({0x02, 0x41, 0, 1, 0, 0, 0x40, 0x03}), cells), 0);
}

}  // namespace
}  // namespace pos
