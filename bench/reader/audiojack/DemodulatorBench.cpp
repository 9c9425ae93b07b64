// Demodulation speed of the reader's F2F signal as a multiple of real time (44,100 samples a
// second), for the whole chain and for the filter alone, over a clean and a noisy line;
// the plain copy of the same samples is the baseline measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/audio/LineImpairment.h"
#include "reader/audiojack/F2FDemodulator.h"
#include "sim/audioreader/AudioFrame.h"
#include "sim/audioreader/ReaderWaveEncoder.h"

namespace {

// Samples handed over per call, about 4.5 ms of audio at 44,100 a second. The loops in run take
// whole buffers only, so up to 199 samples at the end of a wave go unread.
constexpr int kBuffer = 200;
constexpr double kSampleRate = 44100.0;

// Encodes 20 frames with the same 512 data bytes, numbered 0 to 19, end to end. With zero noise
// the wave is returned as encoded; otherwise it goes through the line model, which adds jitter as
// well as noise.
std::vector<int16_t> signal(int noise) {
    std::vector<int16_t> wave;
    platform::Bytes data(512);
    // 31 is odd, so the bytes step through all 256 values before repeating: each value occurs
    // exactly twice in the 512.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    sim::ReaderWaveEncoder encoder;
    for (int frame = 0; frame < 20; ++frame) {
        const auto samples = encoder.encode(sim::AudioFrame::build('D', static_cast<uint16_t>(frame), data, true));
        wave.insert(wave.end(), samples.begin(), samples.end());
    }
    wave.resize(wave.size() + 1000, 0);  // the last frame ends in silence too
    if (noise == 0) return wave;
    platform::LineImpairment::Settings settings;
    settings.noise = noise;
    settings.jitter = 1.0;
    platform::LineImpairment line(settings);
    std::vector<int16_t> out;
    line.process(wave.data(), wave.size(), out);
    return out;
}

template <typename Work>
double secondsFor(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const char* name, const std::vector<int16_t>& wave) {
    const double audioSeconds = wave.size() / kSampleRate;
    std::vector<int16_t> copy(kBuffer);
    long checksum = 0;
    // The work captures by reference, so the checksum outlives the timed call. Summing the first
    // sample of each copied buffer and printing the total gives the copy a visible result, so it
    // can't be optimised away.
    const double copySeconds = secondsFor([&] {
        for (size_t offset = 0; offset + kBuffer <= wave.size(); offset += kBuffer) {
            std::copy(wave.begin() + static_cast<long>(offset), wave.begin() + static_cast<long>(offset + kBuffer),
                      copy.begin());
            checksum += copy[offset % kBuffer];
        }
    });
    std::vector<int16_t> filtered(kBuffer);
    const double filterSeconds = secondsFor([&] {
        for (size_t offset = 0; offset + kBuffer <= wave.size(); offset += kBuffer)
            pos::F2FDemodulator::FirFilter(wave.data() + offset, kBuffer, filtered.data());
    });
    pos::F2FDemodulator demodulator;
    std::vector<uint8_t> cells(pos::F2FDemodulator::kOutputCells);
    int frames = 0;
    const double demodulateSeconds = secondsFor([&] {
        // True for the first buffer only; later calls carry on the same stream.
        bool restart = true;
        for (size_t offset = 0; offset + kBuffer <= wave.size(); offset += kBuffer) {
            // Adds one for each call with a positive result, whatever its size.
            frames += demodulator.Demodulate(cells.data(), wave.data() + offset, kBuffer, restart) > 0;
            restart = false;
        }
    });
    // A copy taking 1 ms against 50 ms of demodulation prints 2.0%.
    std::printf("%-6s %6.2f s of audio, %2d frames: demodulation %8.0fx real time, filter alone %8.0fx, "
                "demodulation at %.1f%% of a plain copy's speed (checksum %ld)\n",
                name, audioSeconds, frames, audioSeconds / demodulateSeconds, audioSeconds / filterSeconds,
                100.0 * copySeconds / demodulateSeconds, checksum);
}

}  // namespace

int main() {
    run("clean", signal(0));
    run("noisy", signal(2000));
    return 0;
}
