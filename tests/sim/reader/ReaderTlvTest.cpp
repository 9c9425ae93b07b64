/*
 * Checks that the TLV codec splits byte strings all or nothing and writes the shortest length
 * field that fits. One test runs a table of hex inputs through both parse and parseMap; the other
 * encodes values whose sizes sit at the edges of the length forms and parses them back. Both build
 * their bytes with the codec's own hex helper, so their expected values depend on it as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/reader/ReaderTlv.h"

using platform::Bytes;
using sim::ReaderTlv;

namespace {

Bytes readerTlvHex(std::string_view text) { return ReaderTlv::hex(text); }

TEST(ReaderTlvTest, SplitsWholeListsAndRefusesAnyThatRunShortOrOver) {
    struct Case {
        const char* name;
        Bytes data;
        bool whole;
        size_t items;
        Bytes lastTag;
        size_t lastLength;
    };
    // 81 80 announces 128 value bytes, so the item is whole only once that many filler bytes
    // follow the head.
    Bytes long128 = readerTlvHex("5A8180");
    long128.resize(long128.size() + 128, 0x11);
    // The two bytes after 82 are read high byte first: 01 00 is 256.
    Bytes long256 = readerTlvHex("5A820100");
    long256.resize(long256.size() + 256, 0x22);
    const Case cases[] = {
        {"one-byte and two-byte tags", readerTlvHex("9C01009F0206000000000100"), true, 2, readerTlvHex("9F02"), 6},
        {"three-byte tag", readerTlvHex("DF810101AA"), true, 1, readerTlvHex("DF8101"), 1},
        {"length 80 is an empty value", readerTlvHex("5A80"), true, 1, readerTlvHex("5A"), 0},
        {"81 length form", long128, true, 1, readerTlvHex("5A"), 128},
        {"82 length form", long256, true, 1, readerTlvHex("5A"), 256},
        {"empty data", {}, false, 0, {}, 0},
        {"tag without its second byte", readerTlvHex("FF"), false, 0, {}, 0},
        {"tag without a length", readerTlvHex("9F02"), false, 0, {}, 0},
        {"value past the end", readerTlvHex("5A050102"), false, 0, {}, 0},
        {"81 length without its byte", readerTlvHex("5A81"), false, 0, {}, 0},
        {"82 length cut short", readerTlvHex("5A8201"), false, 0, {}, 0},
        {"83 length form", readerTlvHex("5A83000001AA"), false, 0, {}, 0},
        {"a byte over after the last item", readerTlvHex("5A01AA00"), false, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = ReaderTlv::parse(c.data);
        // Has to be an assert: the lines below dereference items, which is empty when a whole list
        // was refused.
        ASSERT_EQ(items.has_value(), c.whole);
        // parseMap has no separate failure result, so a refused list shows as an empty map. No
        // whole case in the table has zero items, which keeps the two apart.
        EXPECT_EQ(ReaderTlv::parseMap(c.data).empty(), !c.whole);
        if (!c.whole) continue;
        ASSERT_EQ(items->size(), c.items);
        EXPECT_EQ(items->back().tag, c.lastTag);
        EXPECT_EQ(items->back().value.size(), c.lastLength);
    }
}

TEST(ReaderTlvTest, EncodesTheShortestLengthField) {
    struct Case {
        size_t length;
        Bytes head;
    };
    // The sizes lie on both sides of each step: 127 is the last to fit one byte (7F), 128 the
    // first to need 81, 255 the last that 81 can hold and 256 the first to need 82.
    for (const auto& c : {Case{127, readerTlvHex("5A7F")}, Case{128, readerTlvHex("5A8180")}, Case{255, readerTlvHex("5A81FF")},
                          Case{256, readerTlvHex("5A820100")}, Case{0, readerTlvHex("5A00")}}) {
        SCOPED_TRACE(c.length);
        // The tag is given in lower case while the expected heads hold the byte 5A, so the case of
        // the tag text must not matter.
        const Bytes item = ReaderTlv::encode("5a", Bytes(c.length, 0x33));
        EXPECT_EQ(Bytes(item.begin(), item.begin() + static_cast<long>(c.head.size())), c.head);
        EXPECT_EQ(item.size(), c.head.size() + c.length);
        const auto back = ReaderTlv::parse(item);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->at(0).value, Bytes(c.length, 0x33));
    }
}

}  // namespace
