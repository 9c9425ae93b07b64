/*
 * Checks the byte layout of link frames, and how an assembler cuts whole frames out of pieces as
 * they arrive. The assembler goes by start byte, length and end byte and returns raw frames;
 * decoding then judges the check byte, so a damaged frame can pass the first and fail at the
 * second. Times are handed to the assembler with each piece, so the tests play out gaps without
 * sleeping.
 */
#include <gtest/gtest.h>

#include "sim/reader/LinkFrame.h"
#include "sim/reader/LinkFrameAssembler.h"

using platform::Bytes;
using sim::LinkFrame;
using sim::LinkFrameAssembler;

namespace {

TEST(LinkFrameTest, EncodesTheKnownLayouts) {
    struct Case {
        LinkFrame frame;
        Bytes expected;
    };
    // A frame is 0x02, type, number and body length with the high byte first, the body, a check
    // byte and 0x03. The check byte is the xor of everything from the type to the end of the body:
    // 0x4E ^ 0x12 ^ 0x34 = 0x68 in the first case. In the last case the two 0xFF bytes of the
    // number cancel out, so the expected value leaves them out.
    const Case cases[] = {
        {{LinkFrame::kNak, 0x1234, {}}, {0x02, 0x4E, 0x12, 0x34, 0x00, 0x00, 0x68, 0x03}},
        {{LinkFrame::kCancel, 0x0000, {}}, {0x02, 0x43, 0x00, 0x00, 0x00, 0x00, 0x43, 0x03}},
        {{LinkFrame::kAck, 0x0001, {}}, {0x02, 0x41, 0x00, 0x01, 0x00, 0x00, 0x40, 0x03}},
        {{LinkFrame::kData, 0xFFFF, {0x10, 0x20}},
         {0x02, 0x44, 0xFF, 0xFF, 0x00, 0x02, 0x10, 0x20, 0x44 ^ 0x02 ^ 0x10 ^ 0x20, 0x03}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.frame.encode(), c.expected);
        auto decoded = LinkFrame::decode(c.expected);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->type, c.frame.type);
        EXPECT_EQ(decoded->number, c.frame.number);
        EXPECT_EQ(decoded->body, c.frame.body);
    }
}

TEST(LinkFrameTest, LargestBodyRoundTrips) {
    LinkFrame frame{LinkFrame::kData, 7, Bytes(LinkFrame::kMaxBody, 0xA5)};
    Bytes raw = frame.encode();
    EXPECT_EQ(raw.size(), LinkFrame::kMaxBody + 8);
    EXPECT_EQ(LinkFrame::decode(raw)->body.size(), LinkFrame::kMaxBody);
}

// Tamper test: any single changed byte, a cut or an extra byte makes the frame unsound.
TEST(LinkFrameTest, RefusesEveryTamperedFrame) {
    Bytes sound = LinkFrame{LinkFrame::kData, 0x0102, {1, 2, 3, 4, 5}}.encode();
    for (size_t i = 0; i < sound.size(); ++i) {
        // None of the masks is zero, so each one really changes the byte. A change in the first or
        // last byte is not covered by the xor and has to be caught by comparing those bytes.
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes tampered = sound;
            tampered[i] ^= flip;
            EXPECT_FALSE(LinkFrame::decode(tampered)) << "byte " << i << " flip " << int(flip);
        }
    }
    LinkFrame::DecodeError error;
    EXPECT_FALSE(LinkFrame::decode(Bytes(sound.begin(), sound.end() - 1), &error));
    EXPECT_EQ(error, LinkFrame::DecodeError::BadLength);
    Bytes longer = sound;
    longer.push_back(0x03);
    EXPECT_FALSE(LinkFrame::decode(longer, &error));
    EXPECT_EQ(error, LinkFrame::DecodeError::BadLength);
    // Seven bytes are one short of the smallest frame, which has 8 bytes and an empty body.
    EXPECT_FALSE(LinkFrame::decode(Bytes(7, 0x02), &error));
    EXPECT_EQ(error, LinkFrame::DecodeError::TooShort);
    // A length field far beyond the buffer is refused, not read.
    Bytes lying = {0x02, 'D', 0, 1, 0xFF, 0xFF, 0x00, 0x03};
    // The check byte is wrong here too, as the xor would be 0x45. BadLength shows that the length
    // is judged before it.
    EXPECT_FALSE(LinkFrame::decode(lying, &error));
    EXPECT_EQ(error, LinkFrame::DecodeError::BadLength);
}

class LinkFrameAssemblerTest : public ::testing::Test {
protected:
    platform::TimePoint at(int ms) { return platform::TimePoint{} + platform::milliseconds(ms); }
    // A partial frame is given up when the next piece comes more than 500 ms later.
    LinkFrameAssembler assembler{platform::milliseconds(500)};
    Bytes first = LinkFrame{LinkFrame::kData, 1, Bytes(30, 0x11)}.encode();
    Bytes second = LinkFrame{LinkFrame::kAck, 2, {}}.encode();
};

TEST_F(LinkFrameAssemblerTest, JoinsPiecesAndSplitsJoinedFrames) {
    // Neither noise byte is 0x02, so the assembler has to skip both to find the start. With frames
    // of 38 and 8 bytes the whole run is 48 bytes.
    Bytes noiseAndBoth = {0x00, 0x7F};
    noiseAndBoth.insert(noiseAndBoth.end(), first.begin(), first.end());
    noiseAndBoth.insert(noiseAndBoth.end(), second.begin(), second.end());
    // Three pieces within the gap, cutting through the header and the body.
    std::vector<Bytes> completed;
    // The first cut leaves 3 bytes of the header, the second 12 bytes of the body. Each piece is
    // stamped with its offset as milliseconds, 0, 5 and 20, well within the gap.
    for (auto [from, to] : {std::pair{0, 5}, std::pair{5, 20}, std::pair{20, int(noiseAndBoth.size())}}) {
        auto got = assembler.add(Bytes(noiseAndBoth.begin() + from, noiseAndBoth.begin() + to), at(from));
        completed.insert(completed.end(), got.begin(), got.end());
    }
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0], first);
    EXPECT_EQ(completed[1], second);
    EXPECT_FALSE(assembler.collecting());
}

TEST_F(LinkFrameAssemblerTest, DropsAStalePartialFrameAndAWrongEndByte) {
    EXPECT_TRUE(assembler.add(Bytes(first.begin(), first.begin() + 10), at(0)).empty());
    // Were the 10 old bytes kept, these 8 would be taken for more of the first frame's body and
    // the acknowledgement would be lost.
    auto got = assembler.add(second, at(600));  // the partial frame is too old
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], second);

    Bytes badEnd = second;
    badEnd.back() = 0x04;
    EXPECT_TRUE(assembler.add(badEnd, at(700)).empty());
    // The frame with the wrong end byte is dropped whole, so the next one is found from its own
    // start. The count of 2 is the stale part and this frame.
    EXPECT_EQ(assembler.add(second, at(710)).size(), 1u);
    EXPECT_EQ(assembler.dropped(), 2u);
}

TEST_F(LinkFrameAssemblerTest, PassesAWrongCheckByteOnToTheDecoder) {
    Bytes badCheck = first;
    // The check byte is the last but one. Start, length and end stay right, so the assembler has
    // no reason to drop the frame.
    badCheck[badCheck.size() - 2] ^= 0x55;
    auto got = assembler.add(badCheck, at(0));
    ASSERT_EQ(got.size(), 1u);
    LinkFrame::DecodeError error;
    EXPECT_FALSE(LinkFrame::decode(got[0], &error));
    EXPECT_EQ(error, LinkFrame::DecodeError::BadCheck);
    // The number can still be read from a frame that decoding refuses.
    EXPECT_EQ(LinkFrame::peekNumber(got[0]), std::optional<uint16_t>(1));
}

}  // namespace
