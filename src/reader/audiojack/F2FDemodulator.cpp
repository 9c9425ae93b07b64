/*
 * Turns audio buffers into the cells of one frame. Demodulate filters the samples,
 * FindZeroCrossings measures the time between level changes, and DecodeBits passes these intervals
 * through a ring into a state machine that goes from lead search to start wait to frame. The raw
 * tail, the last filtered sample, an open crossing and the decoder phase stay in members, so
 * consecutive buffers have to come in order to the same object, the first one with restart set.
 */
#include "reader/audiojack/F2FDemodulator.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

namespace {
constexpr uint8_t kMagic[11] = {0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0};
// A crossing counts once the signal has moved this far from the sample before it, so smaller
// ripple around zero yields no interval.
constexpr int32_t kHysteresis = 600;
// In 1/256 sample: 250 samples without an accepted crossing.
constexpr int32_t kSilentDistance = 64000;
}  // namespace

F2FDemodulator::F2FDemodulator() : random_(1), ring_(kRing, 0) {
    cells_.reserve(1024);
    cellPositions_.reserve(1024);
}

void F2FDemodulator::reset() {
    std::fill(std::begin(lastRaw_), std::end(lastRaw_), 0);
    lastFiltered_ = 0;
    crossing_ = CrossingState();
    std::fill(ring_.begin(), ring_.end(), 0);
    written_ = read_ = 0;
    restartSearch(0);
    cells_.clear();
    cellPositions_.clear();
}

// Leaves cells_ in place, because decodeInFrame calls this at the end of a frame and still has to
// hand out its cells. A reference of 0 lets the next interval become the reference.
void F2FDemodulator::restartSearch(int32_t reference) {
    phase_ = kSearchLead;
    reference_ = reference;
    cellLength_ = 0;
    counter_ = 0;
    sum_ = 0;
    halfCount_ = 0;
    halfSum_ = 0;
    fullCount_ = 0;
    halfPending_ = false;
    magicFound_ = false;
}

int F2FDemodulator::FirFilter(const int16_t* x, int count, int16_t* y) {
    if (count < 30) return -1;
    // The outer ten samples on each side pass unfiltered; Demodulate holds back the last ten and
    // filters them with the next buffer.
    for (int m = 0; m < 10; ++m) y[m] = x[m];
    for (int m = count - 10; m < count; ++m) y[m] = x[m];
    for (int m = 10; m < count - 10; ++m) {
        // The weights add up to 21, so a steady level keeps its value. The negative outer weights
        // can push a peak beyond 16 bits, hence the clamp.
        const int32_t sum = -2 * x[m - 3] + 3 * x[m - 2] + 6 * x[m - 1] + 7 * x[m] + 6 * x[m + 1] + 3 * x[m + 2] -
                            2 * x[m + 3];
        y[m] = static_cast<int16_t>(std::clamp(sum / 21, -32768, 32767));
    }
    return count;
}

int F2FDemodulator::FindZeroCrossings(const int16_t* x, int count, std::vector<int32_t>& intervals,
                                      CrossingState& s) {
    const size_t before = intervals.size();
    for (int i = 0; i + 1 < count; ++i) {
        const int32_t a = x[i];
        const int32_t b = x[i + 1];
        // A later sign change replaces a candidate that has not met the hysteresis yet. With b !=
        // 0, a crossing through a zero sample is found once, in the pair that leaves zero.
        if (a * b <= 0 && b != 0) {
            s.pending = true;
            s.candidateIndex = i;
            s.before = a;
            s.after = b;
        }
        if (s.pending && std::abs(b - s.before) >= kHysteresis) {
            // Linear interpolation: before -300 and after 100 give f = 192, three quarters of a
            // sample. If the swing reaches 600 one pair later, the interval is distance - 256 +
            // 192, and 512 - 192 = 320 already counts towards the next one.
            const int32_t f = s.before == s.after ? 0 : s.before * 256 / (s.before - s.after);
            intervals.push_back(f - (i - s.candidateIndex) * 256 + s.distance);
            s.distance = (i - s.candidateIndex + 1) * 256 - f;
            s.pending = false;
            continue;
        }
        s.distance += 256;
        if (s.distance >= kSilentDistance) {
            // Silence never looks like a regular signal: a random long interval.
            intervals.push_back(static_cast<int32_t>(random_() % 3000) * 256 + 12800);
            s.distance = 0;
            s.pending = false;
        }
    }
    // The next buffer begins with this one's last sample, so an open candidate moves to a negative
    // index.
    if (s.pending) s.candidateIndex -= count - 1;
    return static_cast<int>(intervals.size() - before);
}

void F2FDemodulator::addCell(uint8_t cell, uint64_t position) {
    cells_.push_back(cell);
    cellPositions_.push_back(position);
}

void F2FDemodulator::decodeLeadSearch(int32_t interval) {
    if (interval == 0) {
        restartSearch(0);
        return;
    }
    if (reference_ == 0) {
        restartSearch(interval);
        return;
    }
    // The reference stays the first interval of the run; ten more have to lie within 67.5 to 137.4
    // percent of it. Ten intervals of 2560 then give a cell length of 5120.
    const int64_t ratio = static_cast<int64_t>(interval) * 1000 / reference_;
    if (ratio < 675 || ratio > 1374) {
        restartSearch(interval);
        return;
    }
    ++counter_;
    sum_ += interval;
    if (counter_ == 10) {
        // The lead is one-cells: two intervals per cell.
        cellLength_ = static_cast<int32_t>(sum_ / 5);
        counter_ = 0;
        sum_ = 0;
        halfCount_ = 0;
        halfSum_ = 0;
        fullCount_ = 0;
        phase_ = cellLength_ > 0 ? kLeadFound : kSearchLead;
    }
}

// Two whole intervals in a row, each at least 841 permille of a cell, start the frame; a half one
// between them restarts the search.
void F2FDemodulator::decodeStartWait(int32_t interval, uint64_t index) {
    const int32_t r = permille(interval);
    if (r < 300 || r > 1350) {
        restartSearch(interval);
        return;
    }
    if (r >= 841) {
        ++fullCount_;
        if (fullCount_ == 1) {
            RLogCtrl::makeLog("leading zero:%d(cur:%d, base:%d)\n", fullCount_, interval, cellLength_);
            return;
        }
        // Half intervals seen since the lead was found refine the cell length: an average of 2600
        // makes it 5200.
        if (halfCount_ > 0) cellLength_ = static_cast<int32_t>(2 * halfSum_ / halfCount_);
        cells_.clear();
        cellPositions_.clear();
        // From here on cells_ holds at least one cell throughout the frame, which the calls of
        // cells_.back() depend on.
        addCell(0, index - 1);
        halfPending_ = false;
        magicFound_ = false;
        phase_ = kInFrame;
        --read_;  // the interval that completed the start is read again in the frame
        return;
    }
    if (fullCount_ > 0) {
        restartSearch(interval);
        return;
    }
    halfSum_ += interval;
    ++halfCount_;
}

// A half interval followed by a whole one fits no cell pattern, so one was measured badly. Sums of
// neighbouring pairs decide: up to 1484 permille make a single one-cell, more make two zero-cells.
void F2FDemodulator::decodeFullAfterHalf(int32_t interval, uint64_t index) {
    const int32_t half = pendingHalf_;
    halfPending_ = false;
    if (cells_.back() == 1) {
        // z: the zero-cell just before the trailing run of ones.
        size_t z = cells_.size() - 1;
        while (z > 0 && cells_[z] == 1) --z;
        const int64_t p = static_cast<int64_t>(half) + interval;
        // The shorter of the two pairs, the one at z or the one at hand, is the better candidate
        // for a one-cell. Without a zero-cell q equals p, and the pair at hand decides alone.
        const int64_t q = cells_[z] == 0 ? static_cast<int64_t>(ringAt(cellPositions_[z])) + ringAt(cellPositions_[z] + 1) : p;
        if (q >= p) {
            if (permille(p) >= 1485) {
                addCell(0, pendingHalfIndex_);
                addCell(0, index);
            } else {
                addCell(1, pendingHalfIndex_);
            }
        } else if (permille(q) <= 1484) {
            // Cell z takes over the interval after it, which shifts the run of ones by one
            // interval and leaves the present one as a zero-cell.
            cells_[z] = 1;
            addCell(0, index);
        } else {
            // The run of ones starts one cell later than recorded.
            cells_.insert(cells_.begin() + static_cast<long>(z) + 1, 0);
            cellPositions_.insert(cellPositions_.begin() + static_cast<long>(z) + 1, cellPositions_[z] + 1);
            cells_.pop_back();
            cellPositions_.pop_back();
            addCell(0, index);
        }
        return;
    }
    const int32_t a = ringAt(pendingHalfIndex_ - 1);
    // With a cell length of 1000: a=700, half=600, interval=950 joins a and half into a one and
    // appends a zero; a=1000, half=650, interval=900 appends two zeros; a=1000, half=600,
    // interval=700 appends a one.
    if (a <= interval && permille(static_cast<int64_t>(a) + half) <= 1484) {
        cells_.back() = 1;
        addCell(0, index);
    } else if (a < interval || permille(static_cast<int64_t>(half) + interval) >= 1485) {
        addCell(0, pendingHalfIndex_);
        addCell(0, index);
    } else {
        addCell(1, pendingHalfIndex_);
    }
}

// Answers false when the cells cannot be the start of a frame.
bool F2FDemodulator::checkMagic() {
    const size_t count = cells_.size();
    if (count <= 9) {
        for (size_t k = 0; k < count; ++k)
            if (cells_[k] != kMagic[k] && cells_[k] != kMagic[k + 1]) {
                RLogCtrl::makeLog("pseudo start\n");
                return false;
            }
        return true;
    }
    if (count < 11) return true;
    // Both alignments keep the last magic cell as cell 0 of the frame, the start cell of its first
    // character.
    size_t keepFrom = 0;
    if (std::equal(cells_.begin(), cells_.begin() + 11, kMagic)) {
        keepFrom = 10;
    } else {
        size_t k = 0;
        while (k < 10 && cells_[k] == kMagic[k + 1]) ++k;
        if (k < 10) {
            RLogCtrl::makeLog("pseudo start:%d\n", static_cast<int>(k));
            return false;
        }
        keepFrom = 9;  // the start was found one cell late
    }
    RLogCtrl::makeLog("magic finded\n");
    cells_.erase(cells_.begin(), cells_.begin() + static_cast<long>(keepFrom));
    cellPositions_.erase(cellPositions_.begin(), cellPositions_.begin() + static_cast<long>(keepFrom));
    magicFound_ = true;
    return true;
}

int F2FDemodulator::decodeInFrame(int32_t interval, uint64_t index) {
    const int32_t r = permille(interval);
    if (r < 200 || r > 1374) {
        const bool found = magicFound_;
        restartSearch(found ? 0 : interval);
        if (!found) return 0;
        // read_ may pass written_ by one here; the next interval to arrive is then skipped.
        ++read_;  // the interval after the end belongs to no frame either
        const int cells = static_cast<int>(cells_.size());
        if (cells >= 21) return cells;
        cells_.clear();
        cellPositions_.clear();
        return 0;
    }
    if (r < 675) {
        if (!halfPending_) {
            halfPending_ = true;
            pendingHalf_ = interval;
            pendingHalfIndex_ = index;
        } else {
            halfPending_ = false;
            addCell(1, pendingHalfIndex_);
        }
    } else if (!halfPending_) {
        // Two long halves can both look whole: 700 and 720 permille add up to 1420, so the
        // zero-cell before becomes a one.
        if (cells_.back() == 0 && permille(static_cast<int64_t>(ringAt(index - 1)) + interval) <= 1484)
            cells_.back() = 1;
        else
            addCell(0, index);
    } else {
        decodeFullAfterHalf(interval, index);
    }
    if (!magicFound_ && !checkMagic()) {
        restartSearch(interval);
        return 0;
    }
    if (cells_.size() >= static_cast<size_t>(kMaxCells)) {
        // Noise that never ends a frame: give it up and look for the next lead.
        restartSearch(0);
        cells_.clear();
        cellPositions_.clear();
    }
    return 0;
}

// Returns as soon as a frame ends and leaves unread intervals in the ring for the next call. The
// cells have to be taken out first, since the next start clears them. More than kRing unread
// intervals would overwrite each other.
int F2FDemodulator::DecodeBits(const int32_t* intervals, int count) {
    for (int i = 0; i < count; ++i) ring_[(written_++) % kRing] = intervals[i];
    while (read_ < written_) {
        const uint64_t index = read_++;
        const int32_t interval = ringAt(index);
        switch (phase_) {
            case kSearchLead: decodeLeadSearch(interval); break;
            case kLeadFound: decodeStartWait(interval, index); break;
            default: {
                const int cells = decodeInFrame(interval, index);
                if (cells > 0) return cells;
            }
        }
    }
    return 0;
}

int F2FDemodulator::Demodulate(uint8_t* output, const int16_t* samples, int count, bool restart) {
    if (count <= 0) return -1;
    std::vector<int16_t> filtered;
    std::vector<int16_t> joined;
    std::vector<int32_t> intervals;
    try {
        filtered.resize(static_cast<size_t>(count) + 20);
        intervals.reserve(static_cast<size_t>(count) / 2 + 8);
        if (!restart) joined.resize(static_cast<size_t>(count) + 20);
    } catch (const std::bad_alloc&) {
        RLogCtrl::makeLog("memory is not suffient for filtering");
        return -4;
    }
    if (restart) {
        reset();
        if (FirFilter(samples, count, filtered.data()) < 0) return -1;
        std::copy(samples + count - 20, samples + count, lastRaw_);
        FindZeroCrossings(filtered.data(), count - 10, intervals, crossing_);
        lastFiltered_ = filtered[count - 11];
    } else {
        std::copy(std::begin(lastRaw_), std::end(lastRaw_), joined.begin());
        std::copy(samples, samples + count, joined.begin() + 20);
        FirFilter(joined.data(), count + 20, filtered.data());
        std::copy(joined.end() - 20, joined.end(), lastRaw_);
        // After a first buffer of 1000 samples, 0 to 989 are filtered and lastRaw_ holds 980 to
        // 999. Index 10 of joined is then sample 990, and slot 9 takes filtered sample 989, so no
        // crossing is lost at the seam.
        filtered[9] = lastFiltered_;
        FindZeroCrossings(filtered.data() + 9, count + 1, intervals, crossing_);
        lastFiltered_ = filtered[count + 9];
    }
    int cells = 0;
    for (size_t offset = 0; offset < intervals.size() && cells == 0; offset += kChunk) {
        const int chunk = static_cast<int>(std::min<size_t>(kChunk, intervals.size() - offset));
        cells = DecodeBits(intervals.data() + offset, chunk);
    }
    if (cells <= 0) return -1;
    const std::vector<uint8_t> frame(cells_.begin(), cells_.begin() + cells);
    cells_.clear();
    cellPositions_.clear();
    if (cells > kOutputCells) return -1;
    std::copy(frame.begin(), frame.end(), output);
    // Characters have 11 cells, so a frame of 23 to 32 cells must show zero start cells at 0, 11
    // and 22; longer ones pass without this check.
    if (cells > 32 || (cells > 22 && frame[0] == 0 && frame[11] == 0 && frame[22] == 0)) return cells;
    return -1;
}

}  // namespace pos
