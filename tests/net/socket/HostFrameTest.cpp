/*
 * Checks the two-byte big-endian length that HostFrame puts before a body, at its limits as well
 * as in the middle, and that encode and bodyLength agree.
 */
#include "net/socket/HostFrame.h"

#include <gtest/gtest.h>

using platform::Bytes;
using pos::HostFrame;

namespace {

TEST(HostFrameTest, LengthGoesFirstHighByteFirst) {
    struct Case {
        size_t size;
        uint8_t high, low;
    };
    // 300 is 0x012C, so 0x01 comes first and 0x2C second; 65535 is the largest size two bytes can
    // hold.
    for (Case c : {Case{0, 0x00, 0x00}, Case{1, 0x00, 0x01}, Case{300, 0x01, 0x2C}, Case{65535, 0xFF, 0xFF}}) {
        auto frame = HostFrame::encode(Bytes(c.size, 0xAB));
        ASSERT_TRUE(frame) << c.size;
        ASSERT_EQ(frame->size(), c.size + 2);
        EXPECT_EQ((*frame)[0], c.high);
        EXPECT_EQ((*frame)[1], c.low);
        EXPECT_EQ(HostFrame::bodyLength(Bytes(frame->begin(), frame->begin() + 2)), c.size);
    }
}

TEST(HostFrameTest, BodyLongerThanTheLengthFieldIsRefusedNotWrapped) {
    EXPECT_FALSE(HostFrame::encode(Bytes(65536)));
    // Cut to 16 bits, this size would read as 300 and look valid.
    EXPECT_FALSE(HostFrame::encode(Bytes(65536 + 300)));
}

TEST(HostFrameTest, HeaderOfAnyOtherSizeHasNoLength) {
    EXPECT_FALSE(HostFrame::bodyLength(Bytes{}));
    EXPECT_FALSE(HostFrame::bodyLength(Bytes{0x01}));
    EXPECT_FALSE(HostFrame::bodyLength(Bytes{0x00, 0x01, 0x02}));
}

}  // namespace
