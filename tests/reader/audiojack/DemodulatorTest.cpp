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

// The reader's waveform for a list of cells after a lead of 40 one-cells: each cell starts
// with a level change, a one-cell changes again in its middle.
std::vector<int16_t> waveOf(const std::vector<uint8_t>& cells) {
    std::vector<int16_t> wave;
    int16_t level = -20000;
    const auto cell = [&](uint8_t bit) {
        level = static_cast<int16_t>(-level);
        for (int i = 0; i < 12; ++i) wave.push_back(bit && i >= 6 ? static_cast<int16_t>(-level) : level);
        if (bit) level = static_cast<int16_t>(-level);
    };
    for (int i = 0; i < 40; ++i) cell(1);
    for (uint8_t bit : cells) cell(bit);
    return wave;
}

// The eleven cells before a frame's first character end with that character's start cell;
// a decoder that misses the first of them still lines the characters up on their start cells.
TEST(DemodulatorTest, StartFoundOneCellLateStillAlignsTheCharacters) {
    const platform::Bytes frame = {0x02, 0x44, 0x00, 0x10, 0x00, 0x02, 0x90, 0x00, 0xC6, 0x03};
    for (size_t late : {0u, 1u}) {
        SCOPED_TRACE(late);
        std::vector<uint8_t> cells = sim::ReaderWaveEncoder::cells(frame);
        cells.erase(cells.begin(), cells.begin() + static_cast<long>(late));
        std::vector<uint8_t> decoded;
        const int k = demodulateAll(waveOf(cells), decoded);
        ASSERT_GT(k, 0);
        decoded.resize(static_cast<size_t>(k));
        platform::Bytes bytes;
        ASSERT_EQ(FrameUtil::Bit2Frame(decoded, bytes), 0);
        EXPECT_EQ(bytes, frame);
    }
}

// A frame of 32 cells or fewer counts only when its first three characters begin with start
// cells; its cells are gone either way.
TEST(DemodulatorTest, ShortFrameNeedsStartCellsWhereItsCharactersBegin) {
    const std::vector<uint8_t> magic = {0, 0, 0, 0, 1, 0, 1, 0, 1, 0};
    struct Case {
        int oneAt;  // the cell of the frame that is 1; -1 for none
        int result;
    };
    // A whole frame comes out with the two trailing zero-cells: 25 + 2.
    for (const Case& c : std::vector<Case>{{-1, 27}, {5, 27}, {11, -1}, {22, -1}}) {
        SCOPED_TRACE(c.oneAt);
        std::vector<uint8_t> cells = magic;
        std::vector<uint8_t> frame(25, 0);
        if (c.oneAt >= 0) frame[static_cast<size_t>(c.oneAt)] = 1;
        cells.insert(cells.end(), frame.begin(), frame.end());
        cells.push_back(0);
        cells.push_back(0);
        std::vector<uint8_t> decoded;
        EXPECT_EQ(demodulateAll(waveOf(cells), decoded), c.result);
    }
}

}  // namespace
}  // namespace pos
