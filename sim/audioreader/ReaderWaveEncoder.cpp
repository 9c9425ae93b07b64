/*
 * Builds the samples for one frame: cells lays out the bits, and encode writes them through
 * writeCell between two stretches of silence. The line level is handed from cell to cell by
 * reference, which is what puts a level change at the start of each one.
 */
#include "sim/audioreader/ReaderWaveEncoder.h"

namespace sim {

namespace {
const uint8_t kPreamble[10] = {0, 0, 0, 0, 1, 0, 1, 0, 1, 0};
}

std::vector<uint8_t> ReaderWaveEncoder::cells(const platform::Bytes& frame) {
    std::vector<uint8_t> out(kPreamble, kPreamble + 10);
    for (uint8_t byte : frame) {
        out.push_back(0);
        int ones = 0;
        for (int bit = 0; bit < 8; ++bit) {
            out.push_back((byte >> bit) & 1);
            ones += (byte >> bit) & 1;
        }
        out.push_back(static_cast<uint8_t>(ones & 1));
        out.push_back(1);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// level is +1 or -1: the level the previous cell ended on; the cell starts at the other.
void ReaderWaveEncoder::writeCell(std::vector<int16_t>& out, int bit, int& level) const {
    const int s = samplesPerCell();
    const int h = s / 2;
    const int16_t full = settings_.level;
    // Samples next to a level change are sent at 60%, 20000 becoming 12000, to soften the edges;
    // in a one-cell of 12 samples these are 0, 5, 6 and 11.
    const int16_t soft = static_cast<int16_t>(settings_.level * 6 / 10);
    level = -level;
    for (int i = 0; i < s; ++i) {
        int sign = level;
        if (bit && i >= h) sign = -level;
        const bool edge = i == 0 || i == s - 1 || (bit && (i == h - 1 || i == h));
        out.push_back(static_cast<int16_t>(sign * (edge ? soft : full)));
    }
    // A one-cell ends on the level that preceded it, a zero-cell on the opposite one.
    if (bit) level = -level;
}

std::vector<int16_t> ReaderWaveEncoder::encode(const platform::Bytes& frame) const {
    std::vector<int16_t> out(static_cast<size_t>(settings_.silenceBefore), 0);
    int level = -1;
    for (int i = 0; i < settings_.leadCells; ++i) writeCell(out, 1, level);
    for (uint8_t cell : cells(frame)) writeCell(out, cell, level);
    out.insert(out.end(), static_cast<size_t>(settings_.silenceAfter), 0);
    return out;
}

}  // namespace sim
