#pragma once
// F2F demodulator of the reader's signal: a 7-tap low-pass filter, zero crossings with
// hysteresis measured in 1/256 sample, and a cell decoder that learns the cell length from
// the reader's lead, checks the magic cells and turns half and whole intervals into the
// cells of one frame. Its state carries over from one buffer to the next.
#include <cstdint>
#include <random>
#include <vector>

namespace pos {

class F2FDemodulator {
public:
    static constexpr int kOutputCells = 8000;
    static constexpr int kMaxCells = 32000;
    static constexpr int kRing = 2048;
    static constexpr int kChunk = 128;

    struct CrossingState {
        int32_t distance = 0;
        bool pending = false;
        int32_t candidateIndex = 0;
        int32_t before = 0;
        int32_t after = 0;
    };

    F2FDemodulator();

    // k >= 1: a frame of k cells is in output (room for kOutputCells); -1: no frame yet;
    // -4: out of memory.
    int Demodulate(uint8_t* output, const int16_t* samples, int count, bool restart);

    // The three stages, usable on their own.
    static int FirFilter(const int16_t* input, int count, int16_t* output);
    int FindZeroCrossings(const int16_t* filtered, int count, std::vector<int32_t>& intervals, CrossingState& state);
    int DecodeBits(const int32_t* intervals, int count);

    void reset();
    int phase() const { return phase_; }
    int32_t cellLength() const { return cellLength_; }

private:
    enum Phase { kSearchLead = 0, kLeadFound = 1, kInFrame = 2 };

    int32_t ringAt(uint64_t index) const { return ring_[index % kRing]; }
    int32_t permille(int64_t interval) const { return static_cast<int32_t>(interval * 1000 / cellLength_); }
    void restartSearch(int32_t reference);
    void addCell(uint8_t cell, uint64_t position);
    void decodeLeadSearch(int32_t interval);
    void decodeStartWait(int32_t interval, uint64_t index);
    // Answers the cell count of a finished frame, or 0.
    int decodeInFrame(int32_t interval, uint64_t index);
    void decodeFullAfterHalf(int32_t interval, uint64_t index);
    bool checkMagic();

    // Filter history.
    int16_t lastRaw_[20] = {};
    int16_t lastFiltered_ = 0;
    CrossingState crossing_;
    std::minstd_rand random_;

    // Interval ring.
    std::vector<int32_t> ring_;
    uint64_t written_ = 0;
    uint64_t read_ = 0;

    // Cell decoder.
    int phase_ = kSearchLead;
    int32_t reference_ = 0;
    int32_t cellLength_ = 0;
    int counter_ = 0;
    int64_t sum_ = 0;
    int halfCount_ = 0;
    int64_t halfSum_ = 0;
    int fullCount_ = 0;
    bool halfPending_ = false;
    int32_t pendingHalf_ = 0;
    uint64_t pendingHalfIndex_ = 0;
    bool magicFound_ = false;
    std::vector<uint8_t> cells_;
    std::vector<uint64_t> cellPositions_;
};

}  // namespace pos
