#include "sim/host/FrameReader.h"

#include <gtest/gtest.h>

using sim::FrameReader;
using Bytes = FrameReader::Bytes;

namespace {

TEST(FrameReaderTest, FramesComeOutWholeWhateverThePiecesTheBytesArriveIn) {
    Bytes stream;
    std::vector<Bytes> bodies = {{}, {1, 2, 3}, Bytes(300, 9), Bytes(65535, 4)};
    for (const auto& body : bodies) {
        auto frame = FrameReader::frame(body);
        ASSERT_TRUE(frame);
        stream.insert(stream.end(), frame->begin(), frame->end());
    }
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
    EXPECT_EQ(reader.pending(), 5u);
    reader.feed(Bytes{0x00});
    EXPECT_FALSE(reader.next());
}

TEST(FrameReaderTest, BodyTooLongForTheLengthFieldHasNoFrame) {
    EXPECT_FALSE(FrameReader::frame(Bytes(65536)));
    EXPECT_TRUE(FrameReader::frame(Bytes(65535)));
}

}  // namespace
