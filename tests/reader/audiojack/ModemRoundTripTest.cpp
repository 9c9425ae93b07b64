// Round trips of every frame kind through both halves of the modem: the reader's waveform
// into the phone's demodulator and frame reader, and the phone's encoder into the reader's
// decoder, over clean and impaired lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/LineImpairment.h"
#include "reader/audiojack/CF2FSetting.h"
#include "reader/audiojack/Encode_F2F.h"
#include "reader/audiojack/F2FDemodulator.h"
#include "reader/audiojack/FrameUtil.h"
#include "sim/audioreader/AudioFrame.h"
#include "sim/audioreader/PhoneWaveDecoder.h"
#include "sim/audioreader/ReaderWaveEncoder.h"

namespace pos {
namespace {

using platform::Bytes;

// One line condition to repeat every frame kind over; the name only serves to identify a failing
// case.
struct Line {
    std::string name;
    platform::LineImpairment::Settings settings;
};

// The seeds are fixed so that a failure can be repeated with the same settings. The last entry
// combines weaker versions of the noise and jitter with a low level, since a receiver may cope
// with each alone and not with all together.
std::vector<Line> lines() {
    std::vector<Line> all;
    all.push_back({"clean", {}});
    platform::LineImpairment::Settings noisy;
    noisy.noise = 2500;
    noisy.seed = 7;
    all.push_back({"noise", noisy});
    platform::LineImpairment::Settings jitter;
    jitter.jitter = 1.5;
    jitter.seed = 11;
    all.push_back({"jitter", jitter});
    platform::LineImpairment::Settings level;
    level.gain = 1.0;
    level.gainAfterStep = 0.15;
    // Both tests put 300 zero samples in front of the signal, so the drop to 0.15 comes 3700
    // samples into it; a receiver that fixed its level at the start of a long frame would lose the
    // rest.
    level.stepAtSample = 4000;
    all.push_back({"level step", level});
    platform::LineImpairment::Settings all3;
    all3.gain = 0.4;
    all3.noise = 1200;
    all3.jitter = 1.0;
    all3.seed = 5;
    all.push_back({"quiet, noisy and jittery", all3});
    return all;
}

struct Kind {
    char type;
    Bytes data;
    bool last;
};

// The i >> 3 term keeps the pattern from repeating every 256 bytes: byte 256 differs from byte 0
// by 32. With seed 1 the bytes start 1, 38, 75.
Bytes modemRoundTripPattern(size_t count, uint8_t seed) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
    return bytes;
}

std::vector<Kind> kinds() {
    // The 512-byte entry is the only one that is not a last frame, so it covers the other end byte
    // as well as the longest data. The empty ones are the shortest frames, and 0x00 and 0xFF give
    // the longest runs of equal data cells.
    return {{'D', modemRoundTripPattern(40, 1), true},   {'D', modemRoundTripPattern(512, 2), false}, {'M', modemRoundTripPattern(9, 3), true},
            {'A', {}, true},               {'N', {}, true},               {'P', modemRoundTripPattern(10, 4), true},
            {'C', {}, true},               {'S', {}, true},               {'D', {0x00, 0xFF, 0x80, 0x01}, true}};
}

std::vector<int16_t> impair(const std::vector<int16_t>& clean, const platform::LineImpairment::Settings& settings) {
    // One line object handles both the signal and the tail, so whatever it still holds back after
    // the first call can come out in the second.
    platform::LineImpairment line(settings);
    std::vector<int16_t> out;
    line.process(clean.data(), clean.size(), out);
    // Silence after the frame flushes the line's delay.
    std::vector<int16_t> tail(400, 0);
    line.process(tail.data(), tail.size(), out);
    return out;
}

// Feeds the samples in buffers of 200, as the recording queue does; answers the first frame's cells.
std::vector<uint8_t> demodulate(const std::vector<int16_t>& samples) {
    // A fresh demodulator for each call keeps one case from influencing the next.
    F2FDemodulator demodulator;
    std::vector<uint8_t> cells(F2FDemodulator::kOutputCells);
    bool restart = true;
    // A remainder of fewer than 200 samples is not fed. The callers end their waves with at least
    // 800 zeros, so what is dropped is silence and not part of a frame.
    for (size_t offset = 0; offset + 200 <= samples.size(); offset += 200) {
        const int k = demodulator.Demodulate(cells.data(), samples.data() + offset, 200, restart);
        // Only the first buffer restarts the demodulator; restarting on later ones would lose a
        // frame that spans several buffers.
        restart = false;
        // A positive result is the number of cells written. Anything else means no complete frame
        // yet, and the loop goes on.
        if (k > 0) return std::vector<uint8_t>(cells.begin(), cells.begin() + k);
    }
    return {};
}

TEST(ModemRoundTrip, ReaderWaveformReachesThePhoneAsTheSameFrame) {
    for (const Line& line : lines()) {
        for (const Kind& kind : kinds()) {
            SCOPED_TRACE(line.name + " / " + kind.type + " of " + std::to_string(kind.data.size()));
            const Bytes frame = sim::AudioFrame::build(static_cast<uint8_t>(kind.type), 0x0123, kind.data, kind.last);
            std::vector<int16_t> wave(300, 0);
            const auto signal = sim::ReaderWaveEncoder().encode(frame);
            wave.insert(wave.end(), signal.begin(), signal.end());
            // Together with the tail added by impair, the silence lets the demodulator see that
            // the signal has ended.
            wave.resize(wave.size() + 800, 0);
            const std::vector<uint8_t> cells = demodulate(impair(wave, line.settings));
            ASSERT_FALSE(cells.empty());
            Bytes bytes;
            ASSERT_EQ(FrameUtil::Bit2Frame(cells, bytes), 0);
            // Noise after the frame may be decoded into extra bytes, so the result may be longer
            // and only its leading part is compared.
            ASSERT_GE(bytes.size(), frame.size());
            EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(frame.size())), frame);
        }
    }
}

TEST(ModemRoundTrip, PhoneWaveformReachesTheReaderAsTheSameFrame) {
    CF2FSetting setting;
    Encode_F2F encoder(setting);
    for (const Line& line : lines()) {
        for (const Kind& kind : kinds()) {
            SCOPED_TRACE(line.name + " / " + kind.type + " of " + std::to_string(kind.data.size()));
            const Bytes frame = sim::AudioFrame::build(static_cast<uint8_t>(kind.type), 0x0456, kind.data, kind.last);
            std::vector<int16_t> wave(300, 0);
            const int length = encoder.GetWaveLength(frame.data(), static_cast<int>(frame.size()));
            wave.resize(300 + static_cast<size_t>(length), 0);
            // EncodeData writes at the given offset into space that must already exist, hence the
            // resize by GetWaveLength first. It returns the position after the last sample, here
            // 300 + length.
            ASSERT_EQ(encoder.EncodeData(wave.data(), 300, frame.data(), static_cast<int>(frame.size())), 300 + length);
            wave.resize(wave.size() + 500, 0);
            std::vector<Bytes> received;
            sim::PhoneWaveDecoder decoder;
            // The sink has to be set before the samples are pushed, because frames are handed over
            // through it.
            decoder.setSink([&](const Bytes& bytes) { received.push_back(bytes); });
            const auto samples = impair(wave, line.settings);
            decoder.push(samples.data(), samples.size());
            // Exactly one: impairment must neither split the frame nor make the decoder report an
            // additional one.
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0], frame);
        }
    }
}

TEST(ModemRoundTrip, DemodulatedFramesUnpackWithTheirAcceptanceRules) {
    FrameUtil::init(512, 0, 0, 1);
    // Lets the first frame's number 0x40 be accepted as the start of the sequence.
    FrameUtil::resetRecvDataFlag();
    const Bytes answer = modemRoundTripPattern(700, 9);
    // 700 bytes become sub-frames of 512 and 188, the second closing the message.
    const auto frames = sim::AudioFrame::buildMessage('D', 0x40, answer, 512);
    ASSERT_EQ(frames.size(), 2u);
    CommData message;
    std::vector<int> results;
    for (const Bytes& frame : frames) {
        std::vector<int16_t> wave(300, 0);
        const auto signal = sim::ReaderWaveEncoder().encode(frame);
        wave.insert(wave.end(), signal.begin(), signal.end());
        wave.resize(wave.size() + 800, 0);
        Bytes bytes;
        ASSERT_EQ(FrameUtil::Bit2Frame(demodulate(wave), bytes), 0);
        // The bytes go in just as decoded, without being cut to the frame's length. Order matters:
        // the second frame only completes the message if the first was accepted before it.
        results.push_back(FrameUtil::UnPackAudioJackFrame(bytes, message));
    }
    EXPECT_EQ(results, (std::vector<int>{FrameUtil::kPartAccepted, FrameUtil::kWhole}));
    EXPECT_EQ(message.commdata, answer);
    EXPECT_EQ(message.isFrameOver, 1);
}

}  // namespace
}  // namespace pos
