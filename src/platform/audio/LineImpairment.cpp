/*
 * Passes each sample through a short history, an optional wandering read position, gain, noise and
 * clamping to 16 bits. Generator state, sample count, phase and history carry over between calls,
 * so a stream may be split into blocks of any size with the same result.
 */
#include "platform/audio/LineImpairment.h"

#include <algorithm>
#include <cmath>

namespace platform {

void LineImpairment::setSettings(const Settings& settings) {
    const bool reseed = settings.seed != settings_.seed;
    settings_ = settings;
    // Zero becomes 1 because xorshift never leaves a zero state. An unchanged seed lets the
    // running sequence continue.
    if (reseed) random_ = settings.seed ? settings.seed : 1;
}

bool LineImpairment::isTransparent() const {
    return settings_.gain == 1.0 && settings_.gainAfterStep == 0.0 && settings_.noise == 0 && settings_.jitter == 0.0;
}

uint32_t LineImpairment::nextRandom() {
    // xorshift32
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

double LineImpairment::uniform(double low, double high) {
    return low + (high - low) * (static_cast<double>(nextRandom()) / 4294967295.0);
}

int16_t LineImpairment::shape(double value) {
    const bool stepped = settings_.gainAfterStep != 0.0 && processed_ >= settings_.stepAtSample;
    value *= stepped ? settings_.gainAfterStep : settings_.gain;
    if (settings_.noise > 0) value += uniform(-settings_.noise, settings_.noise);
    return static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

void LineImpairment::process(const int16_t* input, size_t count, std::vector<int16_t>& output) {
    output.reserve(output.size() + count);
    const double wander = std::clamp(settings_.jitter, 0.0, 4.0);
    for (size_t i = 0; i < count; ++i) {
        // Shifted even without jitter, so that jitter switched on later reads real samples.
        std::copy(history_ + 1, history_ + kHistory, history_);
        history_[kHistory - 1] = input[i];
        double value = input[i];
        if (wander > 0.0) {
            // A slow random walk of the read position around a fixed delay of 6 samples.
            phase_ = std::clamp(phase_ + uniform(-wander / 40.0, wander / 40.0), -wander, wander);
            // Index 9 is six samples old. With the phase held within 4, base stays in 5 to 13, so
            // base + 1 is in range. A phase of -0.25 gives 8.75: a quarter of entry 8 plus three
            // quarters of entry 9.
            const double position = (kHistory - 1 - 6) + phase_;
            const int base = static_cast<int>(std::floor(position));
            const double fraction = position - base;
            value = history_[base] * (1.0 - fraction) + history_[base + 1] * fraction;
        }
        output.push_back(shape(value));
        ++processed_;
    }
}

}  // namespace platform
