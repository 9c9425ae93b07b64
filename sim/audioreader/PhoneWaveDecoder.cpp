/*
 * Turns streamed samples into frames in three steps: push finds level changes, onInterval sorts
 * the time between them into halves and wholes, and onCell packs the resulting cells into checked
 * bytes. Progress is kept in members, so a frame may span several push calls. Failures and
 * finished frames alike go through abandon, which puts the decoder back to waiting for a lead.
 */
#include "sim/audioreader/PhoneWaveDecoder.h"

#include <algorithm>
#include <cstdlib>

namespace sim {

namespace {
constexpr int32_t kMinimumThreshold = 1200;
constexpr size_t kLargestFrame = 8 + 4096;
}  // namespace

void PhoneWaveDecoder::reset() {
    level_ = 0;
    peak_ = 0;
    halfPending_ = false;
    abandon(false);
}

// Level and last edge are kept, so the next interval can already count towards a new lead. That
// lead is judged against the nominal cell length.
void PhoneWaveDecoder::abandon(bool broken) {
    if (broken) ++broken_;
    inFrame_ = false;
    leadHalves_ = 0;
    leadSum_ = 0;
    halfPending_ = false;
    cellsInCharacter_ = 0;
    frame_.clear();
    expected_ = 0;
    cell_ = nominalCell_;
}

void PhoneWaveDecoder::push(const int16_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i, ++sampleIndex_) {
        const int32_t x = samples[i];
        // The peak loses about 1/256 per sample, so the threshold follows a fading signal: a peak
        // of 20000 gives 2500, and below 9600 the minimum applies.
        peak_ = std::max<int32_t>(std::abs(x), peak_ - (peak_ >> 8));
        // A low threshold keeps edges through a sudden drop in level; the square wave's
        // steep edges keep noise from flipping the level twice.
        const int32_t threshold = std::max(kMinimumThreshold, peak_ / 8);
        int next = level_;
        if (x >= threshold) next = 1;
        if (x <= -threshold) next = -1;
        if (next != level_) {
            // The edge lies where the line crossed zero between the previous sample and this one.
            double edge = static_cast<double>(sampleIndex_);
            if ((previous_ < 0 && x > 0) || (previous_ > 0 && x < 0))
                edge = static_cast<double>(sampleIndex_ - 1) + static_cast<double>(-previous_) / (x - previous_);
            if (level_ != 0) onInterval(edge - lastEdge_);
            lastEdge_ = edge;
            level_ = next;
        } else if (level_ != 0 && static_cast<double>(sampleIndex_) - lastEdge_ > 3 * cell_) {
            // A long quiet stretch ends whatever was being decoded.
            if (inFrame_) abandon(true);
            else abandon(false);
            // From level 0 the next edge only starts the timing, so the gap is not measured as an
            // interval.
            level_ = 0;
        }
        previous_ = static_cast<int16_t>(x);
    }
}

void PhoneWaveDecoder::onInterval(double interval) {
    const double ratio = interval / cell_;
    const bool half = ratio >= 0.3 && ratio < 0.75;
    const bool whole = ratio >= 0.75 && ratio <= 1.5;
    if (!inFrame_) {
        if (half) {
            ++leadHalves_;
            leadSum_ += interval;
        } else if (whole && leadHalves_ >= 16) {
            // The lead's average sets the cell length for this frame: 16 halves totalling 104
            // samples make a cell of 13.
            cell_ = 2 * leadSum_ / leadHalves_;
            inFrame_ = true;
            halfPending_ = false;
            onCell(0);
        } else {
            abandon(false);
        }
        return;
    }
    if (half) {
        if (halfPending_) {
            halfPending_ = false;
            onCell(1);
        } else {
            halfPending_ = true;
        }
    } else if (whole && !halfPending_) {
        onCell(0);
    } else {
        // A whole interval after an unpaired half, or one outside both ranges, means cell
        // alignment is lost.
        abandon(true);
    }
}

void PhoneWaveDecoder::onCell(uint8_t cell) {
    character_[cellsInCharacter_++] = cell;
    if (cellsInCharacter_ < 11) return;
    cellsInCharacter_ = 0;
    int ones = 0;
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        byte |= static_cast<uint8_t>(character_[1 + bit] << bit);
        ones += character_[1 + bit];
    }
    if (character_[0] != 0 || character_[10] != 1 || character_[9] != (ones & 1)) {
        abandon(true);
        return;
    }
    frame_.push_back(byte);
    if (frame_.size() == 6) {
        // Length bytes 0x00 0x10 give 8 + 16 = 24 bytes in total.
        expected_ = 8 + static_cast<size_t>(frame_[4] << 8 | frame_[5]);
        if (frame_[0] != 0x02 || expected_ > kLargestFrame) {
            abandon(true);
            return;
        }
    }
    if (expected_ != 0 && frame_.size() == expected_) {
        // Copied first because abandon clears frame_; the sink then runs with the decoder ready
        // for another lead.
        const platform::Bytes done = frame_;
        ++frames_;
        abandon(false);
        if (sink_) sink_(done);
    }
}

}  // namespace sim
