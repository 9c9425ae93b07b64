#pragma once
// The reader's F2F waveform towards the phone: silence, a lead of one-cells, the ten cells
// 0 0 0 0 1 0 1 0 1 0 that precede the frame (with the first character's start cell they
// form the magic), the frame's characters (start 0, eight data cells least significant
// first, even parity, stop 1), two trailing zero-cells and silence. Each cell starts with a
// level change; a one-cell changes again in its middle.
#include <cstdint>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace sim {

class ReaderWaveEncoder {
public:
    struct Settings {
        int sampleRate = 44100;
        int baudRate = 3675;
        int16_t level = 20000;
        int leadCells = 40;
        int silenceBefore = 64;   // samples
        int silenceAfter = 300;   // samples
    };

    ReaderWaveEncoder() = default;
    explicit ReaderWaveEncoder(const Settings& settings) : settings_(settings) {}

    std::vector<int16_t> encode(const platform::Bytes& frame) const;
    // The cells that encode() writes after the lead (without lead or silence).
    static std::vector<uint8_t> cells(const platform::Bytes& frame);
    int samplesPerCell() const { return settings_.sampleRate / settings_.baudRate; }

private:
    void writeCell(std::vector<int16_t>& out, int bit, int& level) const;
    Settings settings_;
};

}  // namespace sim
