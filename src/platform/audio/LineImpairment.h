#pragma once
// What a wire does to the samples that cross it: gain (with an optional step in level),
// added noise and timing jitter. Deterministic for a given seed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class LineImpairment {
public:
    struct Settings {
        double gain = 1.0;
        // From sample stepAtSample on (counted from the first sample processed), the gain
        // becomes gainAfterStep; 0 leaves the gain alone.
        double gainAfterStep = 0.0;
        uint64_t stepAtSample = 0;
        int noise = 0;          // peak of uniform noise added to every sample
        double jitter = 0.0;    // peak timing wander in samples (0..4)
        uint32_t seed = 1;
    };

    LineImpairment() = default;
    explicit LineImpairment(const Settings& settings) : settings_(settings), random_(settings.seed ? settings.seed : 1) {}

    const Settings& settings() const { return settings_; }
    // Keeps the sample count and the line's history.
    void setSettings(const Settings& settings);
    bool isTransparent() const;

    // Appends count output samples for count input samples. With jitter the output lags
    // the input by a few samples.
    void process(const int16_t* input, size_t count, std::vector<int16_t>& output);

private:
    uint32_t nextRandom();
    double uniform(double low, double high);
    int16_t shape(double value);

    static constexpr int kHistory = 16;
    Settings settings_;
    uint32_t random_ = 1;
    uint64_t processed_ = 0;
    double phase_ = 0.0;
    int16_t history_[kHistory] = {};
};

}  // namespace platform
