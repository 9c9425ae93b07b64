/*
 * Checks the byte layout of link frames and how they are rebuilt from a stream arriving in
 * arbitrary pieces. Frames come from the builders, go either straight to the parser or through an
 * assembler in chosen pieces, and are compared byte for byte. The two stages share the checking:
 * reassembly goes by start byte, length and end byte, while the check byte is left to the parser,
 * so a frame taken from the assembler still has to be parsed before its body is used.
 */
#include "reader/bluetooth/LinkFrame.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/Clock.h"
#include "reader/bluetooth/ByteFunctions.h"
#include "reader/bluetooth/CompactLinkFrame.h"
#include "reader/bluetooth/LinkFrameAssembler.h"

using platform::Bytes;
using pos::LinkFrame;
using pos::LinkFrameAssembler;

TEST(LinkFrameTest, BuildsFramesWithCheckByte) {
    const Bytes body{0x00, 0xA4, 0x04, 0x00};
    const Bytes frame = LinkFrame::build('D', 0x1234, &body);
    // Number and length go high byte first. The check is the XOR of everything between the start
    // byte and itself; zero bytes are left out of the expression because they change nothing, and
    // the result here is 0xC6.
    const Bytes expected{0x02, 'D', 0x12, 0x34, 0x00, 0x04, 0x00, 0xA4, 0x04, 0x00,
                         static_cast<uint8_t>('D' ^ 0x12 ^ 0x34 ^ 0x04 ^ 0xA4 ^ 0x04), 0x03};
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(LinkFrame::typeOf(frame), 'D');
    EXPECT_EQ(LinkFrame::numberOf(frame), 0x1234);

    const Bytes cancel = LinkFrame::build('C', 7, nullptr);
    // A null body gives the shortest frame, 8 bytes with length 0, so the check covers just type
    // and number: 0x43 ^ 0x07 = 0x44.
    EXPECT_EQ(cancel, (Bytes{0x02, 0x43, 0x00, 0x07, 0x00, 0x00, 0x43 ^ 0x07, 0x03}));
    EXPECT_EQ(LinkFrame::buildRespond(false, 0x1234), (Bytes{0x02, 0x4E, 0x12, 0x34, 0x00, 0x00, 0x68, 0x03}));
    EXPECT_EQ(LinkFrame::buildRespond(true, 0x0001)[1], 'A');
}

TEST(LinkFrameTest, RefusesBodiesLongerThanTheLengthField) {
    const Bytes largest(0xFFFF, 0x5A);
    EXPECT_EQ(LinkFrame::build('D', 1, &largest).size(), 0xFFFFu + 8);
    // 0x10000 would wrap to 0 in the two-byte length field, so the builder returns an empty frame,
    // which callers must test for. One byte less still fits and gives 65543 bytes in all.
    const Bytes tooLong(0x10000, 0x5A);
    EXPECT_TRUE(LinkFrame::build('D', 1, &tooLong).empty());
}

TEST(LinkFrameTest, ParseFullReturnsTheBody) {
    const Bytes body{0x90, 0x00};
    auto parsed = LinkFrame::parseFull(LinkFrame::build('D', 9, &body));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, body);
    auto empty = LinkFrame::parseFull(LinkFrame::build('A', 10, nullptr));
    // Success with an empty body differs from refusal: the result holds a value, and that value
    // has no bytes.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// Tampered frames: each must be refused with its reason, never read past its end.
TEST(LinkFrameTest, ParseFullRefusesTamperedFrames) {
    const Bytes body{0x01, 0x02, 0x03};
    // Eleven bytes: the length is at 4 and 5, the body at 6 to 8, the check at 9 and the end byte
    // at 10. The edits below rely on these positions.
    const Bytes sound = LinkFrame::build('D', 3, &body);
    struct Case {
        const char* name;
        Bytes frame;
        const char* reason;
    };
    Bytes badCheck = sound;
    badCheck[sound.size() - 2] ^= 0x01;
    Bytes flippedBody = sound;
    flippedBody[7] ^= 0x80;
    Bytes longLength = sound;
    // The changed length upsets the XOR as well, yet the expected reason is the length one, so the
    // length has to be judged before the check byte is computed.
    longLength[5] = 0x04;  // claims one byte more than the frame holds
    Bytes hugeLength = sound;
    hugeLength[4] = 0xFF;
    hugeLength[5] = 0xFF;
    const Case cases[] = {
        {"seven bytes", Bytes(sound.begin(), sound.begin() + 7), "===parseFullData : pack length error!==="},
        {"empty", Bytes{}, "===parseFullData : pack length error!==="},
        {"wrong check byte", badCheck, "===parseFullData : CalcLRC Fail!==="},
        {"flipped body bit", flippedBody, "===parseFullData : CalcLRC Fail!==="},
        {"length one too long", longLength, "===parseFullData : body length error!==="},
        {"length 65535", hugeLength, "===parseFullData : body length error!==="},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(LinkFrame::parseFull(c.frame, &reason)) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

TEST(LinkFrameTest, CalcLRC) {
    const uint8_t bytes[] = {0x41, 0x00, 0x01};
    EXPECT_EQ(pos::CalcLRC(bytes, 3), 0x40);
    EXPECT_EQ(pos::CalcLRC(nullptr, 3), 0);
    EXPECT_EQ(pos::CalcLRC(bytes, 0), 0);
    const uint8_t high[] = {0xF0, 0x0F};
    // 0xF0 ^ 0x0F is 0xFF, which comes back as -1. Comparing the result with an unsigned byte
    // needs a cast first, or checks from 0x80 up will not match.
    EXPECT_EQ(pos::CalcLRC(high, 2), -1);  // signed 8-bit widened
}

namespace {

// Takes frames out in order until none is left, so a second call without new input returns
// nothing.
std::vector<Bytes> drain(LinkFrameAssembler& assembler) {
    std::vector<Bytes> frames;
    while (auto frame = assembler.takeFrame()) frames.push_back(*frame);
    return frames;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST(LinkFrameAssemblerTest, ReassemblesPiecesAndSeparatesFramesOfOnePiece) {
    const Bytes body{0x11, 0x22, 0x33, 0x44, 0x55};
    const Bytes data = LinkFrame::build('D', 5, &body);
    const Bytes ack = LinkFrame::buildRespond(true, 9);

    struct Case {
        const char* name;
        std::vector<Bytes> pieces;
        std::vector<Bytes> frames;
    };
    // The 13-byte data frame is cut at 3 and 9: inside the number, before the length is known, and
    // then inside the body. In the last case the bad acknowledgement must go without taking the
    // data frame behind it along.
    const Case cases[] = {
        {"three pieces", {Bytes(data.begin(), data.begin() + 3), Bytes(data.begin() + 3, data.begin() + 9),
                          Bytes(data.begin() + 9, data.end())}, {data}},
        {"ack and data in one piece", {concat({ack, data})}, {ack, data}},
        {"noise before the start byte", {concat({Bytes{0x00, 0x7F, 0x03}, ack})}, {ack}},
        {"empty body after 8 bytes", {ack}, {ack}},
        {"wrong end byte dropped", {concat({Bytes(ack.begin(), ack.end() - 1), Bytes{0x04}, data})}, {data}},
    };
    for (const auto& c : cases) {
        LinkFrameAssembler assembler;
        for (const auto& piece : c.pieces) assembler.parseRecvData(piece, 10.0);
        EXPECT_EQ(drain(assembler), c.frames) << c.name;
    }
}

TEST(LinkFrameAssemblerTest, WrongCheckBytePassesReassemblyButNotValidation) {
    Bytes ack = LinkFrame::buildRespond(true, 9);
    // With an empty body the check byte sits at index 6, right after the length.
    ack[6] ^= 0xFF;
    LinkFrameAssembler assembler;
    assembler.parseRecvData(ack, 10.0);
    auto frames = drain(assembler);
    ASSERT_EQ(frames.size(), 1u);
    std::string reason;
    EXPECT_FALSE(LinkFrame::parseFull(frames[0], &reason));
    EXPECT_EQ(reason, "===parseFullData : CalcLRC Fail!===");
}

TEST(LinkFrameAssemblerTest, APauseLongerThanTheIntervalDropsThePartialFrame) {
    const Bytes body{0x11, 0x22, 0x33};  // no byte of the first frame's tail looks like a start byte
    const Bytes first = LinkFrame::build('D', 1, &body);
    const Bytes second = LinkFrame::build('D', 2, &body);
    LinkFrameAssembler assembler;
    assembler.parseRecvData(Bytes(first.begin(), first.begin() + 4), 0.02);
    // 60 ms is well over the 0.02 interval given with both pieces, so the four bytes already held
    // are stale when the rest comes.
    platform::Clock::sleepFor(platform::milliseconds(60));
    // The rest of the first frame arrives too late; it is skipped up to the next start byte.
    assembler.parseRecvData(concat({Bytes(first.begin() + 4, first.end()), second}), 0.02);
    EXPECT_EQ(drain(assembler), std::vector<Bytes>{second});
}

// One assembler serves both layouts: each reads its own length field and finds its own end
// byte (the last byte of a link frame, the byte before the check in a compact frame).
TEST(LinkFrameAssemblerTest, EachLayoutReadsItsLengthAndEndByte) {
    struct Layout {
        const char* name;
        LinkFrameAssembler::Layout layout;
        std::function<Bytes(uint16_t, const Bytes&)> build;
        // Distance of the end byte from the back of the frame, used below to spoil that byte
        // alone.
        size_t endFromBack;
    };
    const Layout layouts[] = {
        {"link", LinkFrameAssembler::kLinkLayout,
         [](uint16_t number, const Bytes& body) { return LinkFrame::build('D', number, &body); }, 1},
        {"compact", LinkFrameAssembler::kCompactLayout,
         [](uint16_t number, const Bytes& body) { return pos::CompactLinkFrame::build(number, &body); }, 2},
    };
    // A body of 0x0203 bytes: its length field holds a start and an end byte.
    const Bytes longBody(0x0203, 0x03);
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        const Bytes first = l.build(0x0302, longBody);
        const Bytes second = l.build(7, Bytes{0x90, 0x00});
        const Bytes both = concat({Bytes{0x03, 0x00}, first, second});
        // Cuts fall every 97 bytes, starting with an empty first piece, so that they land in
        // different parts of the stream. Each cut gets a fresh assembler to keep leftovers out of
        // the next.
        for (size_t split = 0; split <= both.size(); split += 97) {
            LinkFrameAssembler assembler(l.layout);
            assembler.parseRecvData(Bytes(both.begin(), both.begin() + static_cast<long>(split)), 10.0);
            assembler.parseRecvData(Bytes(both.begin() + static_cast<long>(split), both.end()), 10.0);
            EXPECT_EQ(drain(assembler), (std::vector<Bytes>{first, second})) << "split at " << split;
        }
        Bytes badEnd = first;
        badEnd[badEnd.size() - l.endFromBack] = 0x04;
        LinkFrameAssembler assembler(l.layout);
        assembler.parseRecvData(concat({badEnd, second}), 10.0);
        // The whole spoiled frame must be discarded. In the link layout, searching again just past
        // its start byte would stop at the 0x02 in the number, read a length of 0x0303 and wait
        // for more bytes than remain, losing the second frame.
        EXPECT_EQ(drain(assembler), std::vector<Bytes>{second});
    }
}
