/*
 * Checks a cursor that reads numbers, slices and sub-ranges from a byte buffer, and a writer that
 * builds such a buffer. Failure in the cursor is sticky: a read that asks for more than is left
 * yields an empty optional, and ok() stays false from then on. On the writer side a length field
 * is reserved first and filled once the body behind it has been appended. The last test ties the
 * two together by reading the writer's bytes back through a cursor.
 */
#include <gtest/gtest.h>

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/ByteWriter.h"

using platform::ByteCursor;
using platform::Bytes;
using platform::ByteWriter;

TEST(ByteCursorTest, ReadsNumbersInBothByteOrders) {
    Bytes input{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
    ByteCursor cursor(input);
    EXPECT_EQ(cursor.u8(), 0x01);
    EXPECT_EQ(cursor.u16be(), 0x0203);
    EXPECT_EQ(cursor.u16le(), 0x0504);
    EXPECT_EQ(cursor.u32be(), 0x06070809u);
    EXPECT_EQ(cursor.u32le(), 0x0D0C0B0Au);
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_TRUE(cursor.ok());
}

TEST(ByteCursorTest, ReadPastTheEndFailsAndStaysFailed) {
    Bytes input{0xAA, 0xBB, 0xCC};
    ByteCursor cursor(input);
    EXPECT_EQ(cursor.u16be(), 0xAABB);
    EXPECT_FALSE(cursor.u16be().has_value());  // one byte left, two asked
    EXPECT_FALSE(cursor.ok());
    // The byte that was there is not handed out once the cursor failed.
    EXPECT_FALSE(cursor.u8().has_value());
    EXPECT_FALSE(cursor.peek().has_value());
    EXPECT_TRUE(cursor.rest().empty());
    EXPECT_EQ(cursor.remaining(), 0u);
}

TEST(ByteCursorTest, HugeCountsNeverWrapAround) {
    Bytes input{1, 2, 3};
    ByteCursor cursor(input);
    // Moves the position to 1, so that a bounds check adding position and SIZE_MAX would wrap to 0
    // and pass as inside the three bytes.
    ASSERT_TRUE(cursor.skip(1));
    EXPECT_FALSE(cursor.take(SIZE_MAX).has_value());
    EXPECT_FALSE(cursor.ok());
}

TEST(ByteCursorTest, SubCursorIsBoundedByItsLength) {
    Bytes input{0x02, 0x10, 0x20, 0x30};
    ByteCursor cursor(input);
    auto length = cursor.u8();
    ASSERT_TRUE(length);
    auto body = cursor.sub(*length);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->bytes(2), (Bytes{0x10, 0x20}));
    EXPECT_FALSE(body->u8().has_value());  // the body ends even though the input goes on
    // The overrun stays in the body's own cursor. The outer one has already moved past both body
    // bytes, so its next read is 0x30.
    EXPECT_TRUE(cursor.ok());
    EXPECT_EQ(cursor.u8(), 0x30);
}

TEST(ByteCursorTest, WidthOutsideOneToEightFails) {
    Bytes input(16, 0xFF);
    ByteCursor wide(input);
    EXPECT_EQ(wide.uintBE(8), UINT64_MAX);
    ByteCursor bad(input);
    // Sixteen bytes are there, so the refusal comes from the width and not from running out of
    // input.
    EXPECT_FALSE(bad.uintBE(9).has_value());
    EXPECT_FALSE(bad.ok());
}

TEST(ByteWriterTest, FillsReservedLengthAfterTheBody) {
    ByteWriter writer;
    writer.u8(0x7E);
    auto field = writer.reserveLength(2);
    writer.append(Bytes(300, 0x55));
    // These four bytes count as well: the length covers what follows the field, 300 + 4 = 304, but
    // neither the marker byte nor the field itself.
    writer.u32le(0x01020304);
    ASSERT_TRUE(writer.fillLength(field));
    const Bytes& out = writer.bytes();
    ASSERT_EQ(out.size(), 1u + 2u + 304u);
    EXPECT_EQ(out[1], 0x01);  // 304 = 0x0130
    EXPECT_EQ(out[2], 0x30);
    EXPECT_EQ((Bytes{out.end() - 4, out.end()}), (Bytes{0x04, 0x03, 0x02, 0x01}));
}

TEST(ByteWriterTest, LengthThatDoesNotFitIsRefusedAndLeftZero) {
    ByteWriter writer;
    auto field = writer.reserveLength(1);
    // One more than the 255 that a one-byte length can hold.
    writer.append(Bytes(256, 0));
    EXPECT_FALSE(writer.fillLength(field));
    EXPECT_EQ(writer.bytes()[0], 0);
}

TEST(ByteWriterTest, WriterAndCursorAgree) {
    ByteWriter writer;
    writer.u16be(0xBEEF);
    writer.u16le(0xBEEF);
    writer.u32be(0xDEADBEEF);
    ByteCursor cursor(writer.bytes());
    EXPECT_EQ(cursor.u16be(), 0xBEEF);
    EXPECT_EQ(cursor.u16le(), 0xBEEF);
    EXPECT_EQ(cursor.u32be(), 0xDEADBEEFu);
    EXPECT_TRUE(cursor.atEnd());
}
