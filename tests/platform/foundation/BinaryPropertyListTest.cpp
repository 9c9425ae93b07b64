// The binary property-list reader: every type it holds, lengths that follow their marker, and
// a refusal with the format's error for each damaged or hostile file (offsets and references
// outside it, a reference cycle, nesting past the bound, shared references that would expand
// past the value or the byte bound).
#include <gtest/gtest.h>

#include "platform/foundation/BinaryPropertyList.h"
#include "tests/support/BinaryPlistWriter.h"

using platform::BinaryPropertyList;
using platform::Bytes;
using platform::PropertyList;

namespace {

// {"name": "收银", "count": -3, "rate": 0.5, "on": true, "list": [false, "a long ASCII text..."],
//  "blob": <01 02>, "when": 2001-01-02}
Bytes everyType() {
    test::BinaryPlistWriter w;
    const size_t longText = w.ascii("a text longer than fifteen bytes");
    const size_t list = w.array({w.boolean(false), longText});
    const std::vector<std::pair<size_t, size_t>> members = {
        {w.ascii("name"), w.utf16(u"收银")}, {w.ascii("count"), w.integer(-3)}, {w.ascii("rate"), w.real(0.5)},
        {w.ascii("on"), w.boolean(true)},    {w.ascii("list"), list},          {w.ascii("blob"), w.data({1, 2})},
        {w.ascii("when"), w.date(86400)},
    };
    return w.build(w.dictionary(members));
}

Bytes nestedArrays(size_t depth) {
    test::BinaryPlistWriter w;
    size_t inner = w.boolean(true);
    for (size_t i = 0; i < depth; ++i) inner = w.array({inner});
    return w.build(inner);
}

// Six levels of arrays, each holding the level below sixteen times: 16^6 values from 7 objects.
Bytes sharedExpansion() {
    test::BinaryPlistWriter w;
    size_t level = w.boolean(true);
    for (int i = 0; i < 6; ++i) level = w.array(std::vector<size_t>(16, level));
    return w.build(level);
}

// One data object of 4 KiB that an array refers to `references` times.
Bytes sharedData(size_t references) {
    test::BinaryPlistWriter w;
    const size_t data = w.data(Bytes(4096, 0x5A));
    return w.build(w.array(std::vector<size_t>(references, data)));
}

Bytes setTrailerByte(Bytes file, size_t fromEnd, uint8_t value) {
    file[file.size() - fromEnd] = value;
    return file;
}

}  // namespace

TEST(BinaryPropertyList, EveryTypeReads) {
    platform::Error error;
    const auto list = BinaryPropertyList::parse(everyType(), &error);
    ASSERT_TRUE(list) << error.description;
    const PropertyList expected(PropertyList::Dictionary{
        {"name", "收银"},
        {"count", -3},
        {"rate", 0.5},
        {"on", true},
        {"list", PropertyList::Array{false, "a text longer than fifteen bytes"}},
        {"blob", Bytes{1, 2}},
        {"when", platform::Date(978307200.0 + 86400)},
    });
    EXPECT_EQ(*list, expected);
}

TEST(BinaryPropertyList, DamagedAndHostileFilesAreRefused) {
    const Bytes good = everyType();
    test::BinaryPlistWriter cycle;
    cycle.array({cycle.next()});
    test::BinaryPlistWriter numberKey;
    numberKey.dictionary({{numberKey.integer(1), numberKey.boolean(true)}});
    test::BinaryPlistWriter nonAscii;
    nonAscii.add({0x52, 'a', 0xE9});
    test::BinaryPlistWriter beyond64Bits;
    beyond64Bits.add({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    test::BinaryPlistWriter null;
    null.add({0x00});
    test::BinaryPlistWriter hugeLength;
    hugeLength.add({0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    test::BinaryPlistWriter hugeArray;
    hugeArray.add({0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0});
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"an XML list", platform::bytesFromString("<plist><true/></plist>")},
        {"cut before its trailer", Bytes(good.begin(), good.end() - 1)},
        {"the mark alone", platform::bytesFromString("bplist00")},
        {"no objects", setTrailerByte(good, 17, 0)},
        {"a top object past the count", setTrailerByte(good, 9, 0xFF)},
        {"an offset table past the end", setTrailerByte(good, 2, 0xFF)},
        {"offsets of nine bytes", setTrailerByte(good, 26, 9)},
        {"references of no bytes", setTrailerByte(good, 25, 0)},
        {"more objects than bytes", setTrailerByte(good, 20, 0x10)},
        {"a reference to itself", cycle.build(0)},
        {"nesting past the bound", nestedArrays(BinaryPropertyList::kMostDepth + 1)},
        {"shared references expanding past the bound", sharedExpansion()},
        {"shared data expanding past the byte bound", sharedData(4096)},
        {"a number as a key", numberKey.build(2)},
        {"a non-ASCII byte in an ASCII string", nonAscii.build(0)},
        {"an integer beyond 64 bits", beyond64Bits.build(0)},
        {"a null", null.build(0)},
        {"data longer than the file", hugeLength.build(0)},
        {"an array longer than the file", hugeArray.build(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Error error;
        EXPECT_FALSE(BinaryPropertyList::parse(c.bytes, &error));
        EXPECT_EQ(error.domain, PropertyList::kErrorDomain);
        EXPECT_FALSE(error.description.empty());
    }
    // Within the bounds the same shapes read.
    EXPECT_TRUE(BinaryPropertyList::parse(nestedArrays(BinaryPropertyList::kMostDepth)));
    EXPECT_TRUE(BinaryPropertyList::parse(sharedData(16)));
}
