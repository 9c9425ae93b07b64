#pragma once
// Decodes the phone's F2F waveform into frames as the samples stream in: level changes
// with hysteresis give intervals of about half a cell (the two halves of a one-cell) or a
// whole cell (a zero-cell); after a lead of half intervals the first whole interval is the
// first character's start cell; 11-cell characters (start 0, eight data cells least
// significant first, even parity, stop 1) make bytes until the frame's length field is met.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/foundation/Bytes.h"

namespace sim {

class PhoneWaveDecoder {
public:
    using FrameSink = std::function<void(const platform::Bytes& frame)>;

    explicit PhoneWaveDecoder(double samplesPerCell = 12.0) : nominalCell_(samplesPerCell), cell_(samplesPerCell) {}
    void setSink(FrameSink sink) { sink_ = std::move(sink); }
    void push(const int16_t* samples, size_t count);
    void reset();

    uint64_t framesDecoded() const { return frames_; }
    uint64_t framesBroken() const { return broken_; }

private:
    void onInterval(double interval);
    void onCell(uint8_t cell);
    void abandon(bool broken);

    FrameSink sink_;
    const double nominalCell_;
    double cell_;
    // Level detector.
    int level_ = 0;
    int32_t peak_ = 0;
    double lastEdge_ = 0;
    uint64_t sampleIndex_ = 0;
    int16_t previous_ = 0;
    // Cell decoder.
    bool inFrame_ = false;
    int leadHalves_ = 0;
    double leadSum_ = 0;
    bool halfPending_ = false;
    uint8_t character_[11] = {};
    int cellsInCharacter_ = 0;
    platform::Bytes frame_;
    size_t expected_ = 0;
    uint64_t frames_ = 0;
    uint64_t broken_ = 0;
};

}  // namespace sim
