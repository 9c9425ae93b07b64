/*
 * Pins down how a forward-only reader over borrowed bytes behaves, by walking small literal
 * buffers. The first test follows one successful pass from first byte to last, the second forces a
 * failure with each kind of read, and the third narrows the view to part of a buffer. Together
 * they separate two ways of having nothing left: a clean end, and a failure that later reads
 * cannot undo.
 */
#include "sim/support/SimCursor.h"

#include <gtest/gtest.h>

using sim::SimCursor;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(SimCursorTest, ReadsBigEndianFieldsInOrderToTheEnd) {
    const Bytes data = {0xA1, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 7, 8, 9};
    SimCursor cursor(data);
    EXPECT_EQ(cursor.peek(), 0xA1);
    EXPECT_EQ(cursor.u8(), 0xA1);
    EXPECT_EQ(cursor.u16(), 0x1234);
    EXPECT_EQ(cursor.u32(), 0xDEADBEEFu);
    // 1 + 2 + 4 bytes are consumed; the peek before them moved nothing, so 3 of the 10 remain.
    EXPECT_EQ(cursor.offset(), 7u);
    EXPECT_EQ(cursor.remaining(), 3u);
    EXPECT_EQ(cursor.bytes(2), (Bytes{7, 8}));
    EXPECT_EQ(cursor.rest(), (Bytes{9}));
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_FALSE(cursor.failed());
    EXPECT_EQ(cursor.rest(), Bytes{});  // nothing left is not a failure
    EXPECT_FALSE(cursor.peek());
}

// Each read asks for one byte more than is left: it fails, nothing is consumed, and the
// cursor stays failed even for reads that would have fitted.
TEST(SimCursorTest, AReadPastTheEndFailsAndEveryLaterReadFails) {
    struct Case {
        const char* name;
        size_t size;
        bool (*overrun)(SimCursor&);
    };
    const Case cases[] = {
        {"u8 on empty", 0, [](SimCursor& c) { return c.u8().has_value(); }},
        {"u16 on one byte", 1, [](SimCursor& c) { return c.u16().has_value(); }},
        {"u32 on three bytes", 3, [](SimCursor& c) { return c.u32().has_value(); }},
        {"bytes(5) on four", 4, [](SimCursor& c) { return c.bytes(5).has_value(); }},
        {"skip(3) on two", 2, [](SimCursor& c) { return c.skip(3); }},
        {"huge count", 2, [](SimCursor& c) { return c.bytes(SIZE_MAX).has_value(); }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const Bytes data(item.size, 0x55);
        SimCursor cursor(data);
        EXPECT_FALSE(item.overrun(cursor));
        EXPECT_TRUE(cursor.failed());
        EXPECT_EQ(cursor.offset(), 0u);
        // Zero although the offset has not moved, even with four bytes unread; atEnd() stays
        // false, which tells a failed cursor from a finished one.
        EXPECT_EQ(cursor.remaining(), 0u);
        EXPECT_FALSE(cursor.atEnd());
        EXPECT_FALSE(cursor.u8());
        EXPECT_FALSE(cursor.peek());
        // A zero-length read fits anywhere, so only the remembered failure can refuse it.
        EXPECT_FALSE(cursor.bytes(0));
        EXPECT_FALSE(cursor.skip(0));
        EXPECT_FALSE(cursor.rest());
    }
}

TEST(SimCursorTest, ReadsOnlyTheSpanItWasGiven) {
    const Bytes data = {1, 2, 3, 4, 5};
    // Bytes 4 and 5 lie past the span but inside the same vector, so an overrun would read them
    // quietly.
    SimCursor cursor(data.data() + 1, 2);
    EXPECT_EQ(cursor.u16(), 0x0203);
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_FALSE(cursor.u8());
    EXPECT_TRUE(cursor.failed());
}

}  // namespace
