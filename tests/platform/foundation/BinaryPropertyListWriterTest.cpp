// The binary property-list writer: each kind of value at its ends read back unchanged by the
// binary reader and by PropertyList::parse, the format's own forms (UTF-16 for non-ASCII text,
// dates as seconds since 2001 in a double), and a refusal with its reason for what would not
// read back the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/BinaryPropertyListWriter.h"

using platform::BinaryPropertyList;
using platform::BinaryPropertyListWriter;
using platform::Bytes;
using platform::Date;
using platform::PropertyList;

namespace {

constexpr double k2001From1970 = 978307200;

Bytes writtenBinary(const PropertyList& list) {
    platform::Error error;
    auto bytes = BinaryPropertyListWriter::write(list, &error);
    EXPECT_TRUE(bytes) << error.description;
    return bytes.value_or(Bytes{});
}

bool bytesContain(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

PropertyList listNestedInArrays(size_t depth) {
    PropertyList list(true);
    for (size_t i = 0; i < depth; ++i) list = PropertyList(PropertyList::Array{list});
    return list;
}

}  // namespace

TEST(BinaryPropertyListWriter, EveryValueReadsBackUnchanged) {
    const struct {
        const char* name;
        PropertyList value;
    } cases[] = {
        {"most negative integer", PropertyList(std::numeric_limits<long long>::min())},
        {"minus one", PropertyList(-1)},
        {"zero", PropertyList(0)},
        {"one byte's top", PropertyList(255)},
        {"four bytes' top", PropertyList(4294967295LL)},
        {"most positive integer", PropertyList(std::numeric_limits<long long>::max())},
        {"a real a float holds", PropertyList(-1.5)},
        {"a real only a double holds", PropertyList(0.1)},
        {"a huge real", PropertyList(1e300)},
        {"the reference date", PropertyList(Date(k2001From1970))},
        {"the epoch", PropertyList(Date(0))},
        {"a date with microseconds", PropertyList(Date(1700000000.25))},
        {"a date before 2001 with a fraction", PropertyList(Date(k2001From1970 - 0.5))},
        {"empty data", PropertyList(Bytes{})},
        {"data with NUL and high bytes", PropertyList(Bytes{0x00, 0xFF, 0x80, 0x00})},
        {"empty text", PropertyList("")},
        {"ASCII text", PropertyList("plain ASCII, longer than fifteen bytes")},
        {"Chinese and accents", PropertyList("签名 café")},
        {"text beyond the BMP", PropertyList("收款 \xF0\x9F\x98\x80")},
        {"true", PropertyList(true)},
        {"false", PropertyList(false)},
        {"empty dictionary", PropertyList(PropertyList::Dictionary{})},
        {"empty array", PropertyList(PropertyList::Array{})},
        {"the deepest nesting the reader takes", listNestedInArrays(BinaryPropertyList::kMostDepth)},
        {"nested and repeated", PropertyList(PropertyList::Dictionary{
                                    {"价格", PropertyList(PropertyList::Array{PropertyList("x"), PropertyList("x"),
                                                                             PropertyList(PropertyList::Dictionary{})})},
                                    {"x", PropertyList("x")},
                                    {"n", PropertyList(-7)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = writtenBinary(c.value);
        ASSERT_TRUE(BinaryPropertyList::isBinary(bytes));
        platform::Error error;
        const auto read = BinaryPropertyList::parse(bytes, &error);
        ASSERT_TRUE(read) << error.description;
        EXPECT_EQ(*read, c.value);
        EXPECT_EQ(PropertyList::parse(bytes), c.value);
    }
}

// The format's own forms, seen in the bytes: another reader of the format depends on them.
TEST(BinaryPropertyListWriter, WritesTheFormatsOwnForms) {
    // Non-ASCII text as big-endian UTF-16 with its length in units: "é" is one unit, 00 E9.
    EXPECT_TRUE(bytesContain(writtenBinary(PropertyList("\xC3\xA9")), Bytes{0x61, 0x00, 0xE9}));
    // A date as the seconds since 2001-01-01 in a big-endian double: 1.5 is 3FF8000000000000.
    EXPECT_TRUE(bytesContain(writtenBinary(PropertyList(Date(k2001From1970 + 1.5))),
                         Bytes{0x33, 0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // A negative integer in eight bytes, two's complement.
    EXPECT_TRUE(bytesContain(writtenBinary(PropertyList(-2)), Bytes{0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
}

// The format keeps a date to the microsecond: a finer one comes back within half of one.
TEST(BinaryPropertyListWriter, DatesAreKeptToTheMicrosecond) {
    for (const double seconds : {1700000000.1234567, k2001From1970 - 1234.0000004, k2001From1970 + 0.9999996}) {
        SCOPED_TRACE(seconds);
        const auto read = PropertyList::parse(writtenBinary(PropertyList(Date(seconds))));
        ASSERT_TRUE(read && read->date());
        EXPECT_NEAR(read->date()->timeIntervalSince1970(), seconds, 0.6e-6);
    }
}

TEST(BinaryPropertyListWriter, RefusesWhatWouldNotReadBackTheSame) {
    const double latest = k2001From1970 + BinaryPropertyListWriter::kMostDateSecondsFrom2001;
    // In short lists: the library grows a list's index one element at a time.
    const PropertyList::Array shortList(256, PropertyList(1));
    PropertyList::Array tooMany(BinaryPropertyList::kMostValues / shortList.size(), PropertyList(shortList));
    // One text of 4 KiB referred to 200 times: the writer shares it, and the reader would
    // not expand so small a file that far.
    PropertyList::Array repeated(200, PropertyList(std::string(4096, 'r')));
    const struct {
        const char* name;
        PropertyList value;
        const char* reason;
    } cases[] = {
        {"a NUL in text", PropertyList(std::string("a\0b", 3)), "NUL"},
        {"a NUL in a key", PropertyList(PropertyList::Dictionary{{std::string("k\0", 2), PropertyList(1)}}), "NUL"},
        {"text not UTF-8", PropertyList(PropertyList::Array{PropertyList("\xC3")}), "not UTF-8"},
        {"a key not UTF-8", PropertyList(PropertyList::Dictionary{{"\xFF", PropertyList(1)}}), "not UTF-8"},
        {"a date after 2069", PropertyList(Date(latest + 1)), "beyond 32-bit seconds"},
        {"a date before 1932", PropertyList(Date(k2001From1970 - BinaryPropertyListWriter::kMostDateSecondsFrom2001 - 2)),
         "beyond 32-bit seconds"},
        {"a date that is not a number", PropertyList(Date(std::nan(""))), "not a number"},
        {"nesting past the reader's bound", listNestedInArrays(BinaryPropertyList::kMostDepth + 1), "too deep"},
        {"more values than the reader makes", PropertyList(std::move(tooMany)), "too many values"},
        {"sharing that expands past the reader's bound", PropertyList(std::move(repeated)), "would not read back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_FALSE(BinaryPropertyListWriter::write(c.value, &error));
        EXPECT_EQ(error.domain, PropertyList::kErrorDomain);
        EXPECT_NE(error.description.find(c.reason), std::string::npos) << error.description;
    }
    // The latest date the format holds is still written.
    EXPECT_EQ(PropertyList::parse(writtenBinary(PropertyList(Date(latest)))), PropertyList(Date(latest)));
}
