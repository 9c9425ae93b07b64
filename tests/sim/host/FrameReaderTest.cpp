/*
 * Exercises a stream format in which a two-byte big-endian length precedes each body. The tests
 * build frames, feed them in pieces and call next() until it gives nothing, since one piece can
 * complete several frames. What stays behind is then measured, to show that a partial frame waits
 * and that finished or refused bytes are not kept.
 */
#include "sim/host/FrameReader.h"

#include <gtest/gtest.h>

#include <algorithm>

using sim::FrameReader;
using Bytes = FrameReader::Bytes;

namespace {

TEST(FrameReaderTest, FramesComeOutWholeWhateverThePiecesTheBytesArriveIn) {
    Bytes stream;
    // The empty body still makes a two-byte frame, and 65535 is the longest the length field can
    // state.
    std::vector<Bytes> bodies = {{}, {1, 2, 3}, Bytes(300, 9), Bytes(65535, 4)};
    for (const auto& body : bodies) {
        auto frame = FrameReader::frame(body);
        ASSERT_TRUE(frame);
        stream.insert(stream.end(), frame->begin(), frame->end());
    }
    // Single-byte pieces split even the length field; the last size delivers every frame in one
    // feed.
    for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(1000), stream.size()}) {
        FrameReader reader;
        std::vector<Bytes> out;
        for (size_t at = 0; at < stream.size(); at += piece) {
            reader.feed(stream.data() + at, std::min(piece, stream.size() - at));
            while (auto body = reader.next()) out.push_back(*body);
        }
        EXPECT_EQ(out, bodies) << "piece " << piece;
        EXPECT_EQ(reader.pending(), 0u);
    }
}

TEST(FrameReaderTest, LengthIsBigEndianAndNeverTrustedBeyondTheBytesHeld) {
    auto frame = FrameReader::frame(Bytes(300, 1));
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)[0], 0x01);
    EXPECT_EQ((*frame)[1], 0x2C);
    FrameReader reader;
    reader.feed(Bytes{0xFF, 0xFF, 1, 2, 3});  // announces 65535, holds 3
    EXPECT_FALSE(reader.next());
    // The two length bytes count as pending too: 2 + 3 = 5.
    EXPECT_EQ(reader.pending(), 5u);
    reader.feed(Bytes{0x00});
    EXPECT_FALSE(reader.next());
}

// Pieces that always end inside a frame: consumed bytes must still be let go.
TEST(FrameReaderTest, ConsumedBytesAreDroppedWhileFramesKeepComing) {
    auto frame = FrameReader::frame(Bytes(100, 7));
    Bytes stream;
    for (int i = 0; i < 2000; ++i) stream.insert(stream.end(), frame->begin(), frame->end());
    FrameReader reader;
    size_t bodies = 0, mostHeld = 0;
    for (size_t at = 0; at < stream.size(); at += 150) {
        reader.feed(stream.data() + at, std::min<size_t>(150, stream.size() - at));
        while (reader.next()) ++bodies;
        mostHeld = std::max(mostHeld, reader.held());
    }
    EXPECT_EQ(bodies, 2000u);
    // Each frame is 102 bytes, so the bound is 252; a reader keeping consumed bytes would climb
    // towards 204000.
    EXPECT_LE(mostHeld, frame->size() + 150);
}

TEST(FrameReaderTest, BodyOverTheLimitIsRefusedBeforeItIsBuffered) {
    FrameReader reader(100);
    reader.feed(*FrameReader::frame(Bytes(100, 1)));
    EXPECT_EQ(reader.next(), Bytes(100, 1));
    reader.feed(Bytes{0x00, 0x65, 1, 2, 3});  // announces 101
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.refused());
    EXPECT_EQ(reader.held(), 0u);
    // A refusal is final: later bytes are dropped, not searched for a new frame.
    reader.feed(Bytes(500, 9));
    EXPECT_EQ(reader.held(), 0u);
    EXPECT_FALSE(reader.next());
}

TEST(FrameReaderTest, BodyTooLongForTheLengthFieldHasNoFrame) {
    EXPECT_FALSE(FrameReader::frame(Bytes(65536)));
    EXPECT_TRUE(FrameReader::frame(Bytes(65535)));
}

}  // namespace
