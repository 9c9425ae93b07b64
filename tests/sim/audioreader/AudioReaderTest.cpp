// The audio reader peer driven from a bare phone side: its frame codec, the cells it sends,
// its decoding of an F2F wave, and its protocol (echoes, acknowledgements, reassembly,
// answers in acknowledged sub-frames, resends and scripted faults).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/audioreader/AudioFrame.h"
#include "sim/audioreader/AudioReader.h"
#include "sim/audioreader/PhoneWaveDecoder.h"
#include "sim/audioreader/ReaderWaveEncoder.h"

namespace sim {
namespace {

using platform::Bytes;

// The phone's side of the wave, written here from the waveform: a lead of one-cells, then
// 11-cell characters, then a few one-cells and silence.
std::vector<int16_t> phoneWave(const Bytes& frame) {
    std::vector<int16_t> out(100, 0);
    int level = 1;
    // The level flips at the start of each cell, and a one flips again halfway through its 12
    // samples. From level 1, a one gives six samples at -20000 and six at 20000 and leaves the
    // level at 1; a zero gives twelve at -20000 and leaves it at -1. Keeping the last level is
    // what makes the next boundary an edge.
    const auto cell = [&](int bit) {
        level = -level;
        for (int i = 0; i < 12; ++i) out.push_back(static_cast<int16_t>(20000 * ((bit && i >= 6) ? -level : level)));
        if (bit) level = -level;
    };
    for (int i = 0; i < 40; ++i) cell(1);
    for (uint8_t byte : frame) {
        // A character is a zero start cell, eight data bits with the lowest first, a parity cell
        // and a one as stop. Parity makes the number of ones even: 0x02 has a single one, so its
        // parity cell is 1.
        cell(0);
        int ones = 0;
        for (int b = 0; b < 8; ++b) {
            cell((byte >> b) & 1);
            ones += (byte >> b) & 1;
        }
        cell(ones & 1);
        cell(1);
    }
    for (int i = 0; i < 12; ++i) cell(1);
    out.resize(out.size() + 200, 0);
    return out;
}

// Each record becomes text such as "<D17/512": direction, type, number and payload length, where
// "<" is what the phone sent and ">" what the reader sent.
std::vector<std::string> trace(const AudioReader& reader) {
    std::vector<std::string> out;
    for (const auto& r : reader.records())
        out.push_back(std::string(1, r.direction) + r.type + std::to_string(r.number) + "/" + std::to_string(r.length));
    return out;
}

// Plays a frame to the reader and lets the reader talk for the given seconds.
void exchange(AudioReader& reader, const Bytes& frame, double seconds = 0.0) {
    const auto wave = phoneWave(frame);
    reader.receiveFromPhone(wave.data(), wave.size());
    std::vector<int16_t> out(441);
    // Time is counted in buffers pulled, without sleeping: 100 buffers of 441 samples make one
    // second at 44100 samples a second.
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) reader.sendToPhone(out.data(), out.size());
}

TEST(AudioFrameTest, BuildParseAndTamper) {
    const Bytes frame = AudioFrame::build('D', 0x1234, {1, 2, 3}, true);
    // Number and length are two bytes each, high byte first. The checksum is the XOR of everything
    // from the type to the payload; the zero high byte of the length is left out here because it
    // changes nothing.
    EXPECT_EQ(frame, (Bytes{0x02, 'D', 0x12, 0x34, 0x00, 0x03, 1, 2, 3,
                            static_cast<uint8_t>('D' ^ 0x12 ^ 0x34 ^ 0x03 ^ 1 ^ 2 ^ 3), 0x03}));
    const auto parsed = AudioFrame::parse(frame);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->ownChecksumMatches());
    EXPECT_TRUE(parsed->last);
    struct Case {
        size_t index;
        uint8_t value;
        const char* why;
    };
    for (const Case& c : std::vector<Case>{{0, 0x7F, "no STX"}, {5, 0x09, "length beyond the frame"},
                                           {4, 0x80, "length beyond the frame"}, {10, 0x05, "bad end byte"}}) {
        Bytes bad = frame;
        bad[c.index] = c.value;
        std::string why;
        EXPECT_FALSE(AudioFrame::parse(bad, &why));
        EXPECT_EQ(why, c.why);
    }
    // Seven bytes are one short of the smallest frame, which has eight even without payload.
    EXPECT_FALSE(AudioFrame::parse({0x02, 'A', 0, 1, 0, 0, 0}));
    // 1100 bytes split into 512, 512 and 76, numbered 8, 9 and 10. Only the last piece ends in
    // 0x03; earlier ones end in 0x17.
    const auto pieces = AudioFrame::buildMessage('D', 8, Bytes(1100, 0x5A), 512);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[2][3], 10);
    EXPECT_EQ(pieces[1].back(), 0x17);
    EXPECT_EQ(pieces[2].back(), 0x03);
}

TEST(ReaderWaveEncoderTest, PreambleCharactersAndTrailingCells) {
    const auto cells = ReaderWaveEncoder::cells({0x02});
    EXPECT_EQ(cells, (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 1, 0, 1, 0,  // with the start cell: the magic
                                           0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}));
    const auto wave = ReaderWaveEncoder().encode({0x02});
    // 10 preamble cells, 11 for the character and 2 trailing make 23, so the wave is 64 + 63 * 12
    // + 300 = 1120 samples.
    EXPECT_EQ(wave.size(), 64u + (40 + cells.size()) * 12 + 300);
}

TEST(PhoneWaveDecoderTest, DecodesFramesAndDropsBrokenOnes) {
    PhoneWaveDecoder decoder;
    std::vector<Bytes> frames;
    decoder.setSink([&](const Bytes& f) { frames.push_back(f); });
    const Bytes good = AudioFrame::build('C', 16, {}, true);
    auto wave = phoneWave(good);
    decoder.push(wave.data(), wave.size());
    auto broken = phoneWave(AudioFrame::build('D', 1, Bytes(20, 0x33), true));
    // Sample 1500 lies past 100 of silence, 480 of lead and six characters of 132, so the cut
    // starts in the first payload byte's character. The good frame sent afterwards shows that the
    // decoder finds its footing again.
    broken.erase(broken.begin() + 1500, broken.begin() + 1506);  // half a cell missing
    decoder.push(broken.data(), broken.size());
    decoder.push(wave.data(), wave.size());
    EXPECT_EQ(frames, (std::vector<Bytes>{good, good}));
    EXPECT_EQ(decoder.framesBroken(), 1u);
}

TEST(AudioReaderTest, EchoesControlMessagesAndAnswersACommandInAcknowledgedSubFrames) {
    AudioReader reader;
    reader.setHandler([](const Bytes& command) {
        AudioReader::Reply reply;
        reply.progress = {{0x01}};
        reply.answer = Bytes(600, static_cast<uint8_t>(command.size()));
        return reply;
    });
    exchange(reader, AudioFrame::build('P', 8, {0, 0x0E, 0x5B, 0x0E, 0x5B, 0x01, 0xF4, 0x01, 0x02, 0x00}, true), 0.5);
    const Bytes command(700, 0x44);
    const auto frames = AudioFrame::buildMessage('D', 17, command, 512);
    // The 700-byte command travels as frames 17 and 18 with 512 and 188 bytes. Each is
    // acknowledged with its own number plus one, and the handler sees the command once, joined
    // together.
    exchange(reader, frames[0], 0.5);
    exchange(reader, frames[1], 0.5);
    ASSERT_EQ(reader.commands(), (std::vector<Bytes>{command}));
    EXPECT_TRUE(reader.answering());
    // The 600-byte answer goes out as 512 and 88 bytes. The first acknowledgement releases the
    // second sub-frame and the second one ends the answer, so the reader is still answering before
    // this line.
    exchange(reader, AudioFrame::build('A', 0, {}, true), 0.5);
    exchange(reader, AudioFrame::build('A', 0, {}, true), 0.5);
    EXPECT_FALSE(reader.answering());
    EXPECT_EQ(trace(reader), (std::vector<std::string>{"<P8/10", ">P8/10", "<D17/512", ">A18/0", "<D18/188", ">A19/0",
                                                       ">M0/1", ">D264/512", "<A0/0", ">D265/88", "<A0/0"}));
}

TEST(AudioReaderTest, ScriptedFaultsAndResends) {
    AudioReader::Config config;
    config.ackWaitSeconds = 0.3;
    config.answerResends = 1;
    AudioReader reader(config);
    AudioReader::Faults faults;
    faults.nakDataFrames = 1;
    faults.ignoreCancels = 1;
    reader.setFaults(faults);
    const Bytes command = AudioFrame::build('D', 5, {0xAA}, true);
    exchange(reader, command, 0.2);
    // The first copy is refused with N6 by the scripted fault, so the phone repeats it; this time
    // it is acknowledged with A6 and answered. No handler is set, and the reader replies with
    // three bytes of its own.
    exchange(reader, command, 0.2);
    exchange(reader, AudioFrame::build('C', 9, {}, true), 0.2);
    exchange(reader, AudioFrame::build('N', 0, {}, true), 0.1);
    // No acknowledgement of the answer: it goes once more, then the reader gives up.
    exchange(reader, {}, 2.0);
    EXPECT_FALSE(reader.answering());
    // The ignored cancel neither stops the answer nor is echoed.
    EXPECT_EQ(trace(reader), (std::vector<std::string>{"<D5/1", ">N6/0", "<D5/1", ">A6/0", ">D264/3", "<C9/0",
                                                       "<N0/0", ">D264/3"}));
}

}  // namespace
}  // namespace sim
