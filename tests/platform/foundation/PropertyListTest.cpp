// Property lists: every value type through the XML format, files, and malformed input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/FileSizeLimit.h"

using platform::Bytes;
using test::FileSizeLimit;
using platform::PropertyList;

namespace {

// The values are picked to break a careless round trip. 9007199254740993 is 2^53 + 1, which a
// double cannot hold, and 0.1 has no exact binary form. The string needs XML escaping and holds
// non-ASCII text, the blob contains a zero byte, and both the empty data and the empty dictionary
// must stay present.
PropertyList sample() {
    return PropertyList(PropertyList::Dictionary{
        {"name", PropertyList("签名 & <mark>")},
        {"count", PropertyList(-42)},
        {"big", PropertyList(9007199254740993LL)},
        {"rate", PropertyList(0.1)},
        {"on", PropertyList(true)},
        {"off", PropertyList(false)},
        {"expires", PropertyList(platform::Date(1700000000))},
        {"blob", PropertyList(Bytes{0x00, 0xFF, 0x10, 0x7F, 0x80})},
        {"empty", PropertyList(Bytes{})},
        {"list", PropertyList(PropertyList::Array{PropertyList("a"), PropertyList(1), PropertyList(PropertyList::Dictionary{})})},
    });
}

TEST(PropertyListTest, EveryTypeSurvivesAWriteAndARead) {
    const PropertyList original = sample();
    platform::Error error;
    auto read = PropertyList::parse(original.serialize(), &error);
    // Stops here on failure, since the checks below dereference the result.
    ASSERT_TRUE(read) << error.description;
    EXPECT_EQ(*read, original);
    EXPECT_EQ(*read->find("name")->string(), "签名 & <mark>");
    EXPECT_EQ(read->find("big")->integer(), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(*read->find("rate")->real(), 0.1);
    EXPECT_EQ(read->find("expires")->date(), platform::Date(1700000000));
    EXPECT_EQ(read->find("missing"), nullptr);
    EXPECT_EQ(read->find("count")->string(), nullptr);  // another type answers null
}

TEST(PropertyListTest, WritesTheXmlFormat) {
    // Date(0) is the Unix epoch, hence 1970-01-01T00:00:00Z. The three bytes of "abc" fill exactly
    // four Base64 characters, YWJj, with no padding.
    PropertyList list(PropertyList::Dictionary{{"when", PropertyList(platform::Date(0))},
                                               {"bytes", PropertyList(Bytes{'a', 'b', 'c'})},
                                               {"yes", PropertyList(true)}});
    // Only fragments are searched for, so the indentation and the order of the keys may change
    // without breaking the test.
    const std::string text = platform::stringFromBytes(list.serialize());
    EXPECT_NE(text.find("<plist version=\"1.0\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<key>when</key>"), std::string::npos);
    EXPECT_NE(text.find("<date>1970-01-01T00:00:00Z</date>"), std::string::npos);
    EXPECT_NE(text.find("<data>YWJj</data>"), std::string::npos);
    EXPECT_NE(text.find("<true/>"), std::string::npos);
}

TEST(PropertyListTest, ReadsHandWrittenDocuments) {
    const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<!-- help data -->
<array>
  <dict>
    <key>title</key><string>  spaced  </string>
    <key>data</key><data>
      AAEC
      Aw==
    </data>
    <key>when</key><date>2024-02-29T12:30:00Z</date>
    <key>n</key><integer> 7 </integer>
  </dict>
  <real>-1.5e3</real>
</array>
</plist>)";
    auto list = PropertyList::parse(platform::bytesFromString(text));
    ASSERT_TRUE(list);
    // Refers into the parsed list, which must stay alive while items is in use.
    const auto& items = *list->array();
    ASSERT_EQ(items.size(), 2u);
    // Spaces inside a string are content and are kept, while those around the integer further down
    // are ignored.
    EXPECT_EQ(*items[0].find("title")->string(), "  spaced  ");
    // The line breaks and indentation inside the data element are skipped: AAEC decodes to 0, 1, 2
    // and Aw== to 3.
    EXPECT_EQ(*items[0].find("data")->data(), (Bytes{0, 1, 2, 3}));
    // Midnight UTC on 2024-02-29 is 1709164800, and 12:30 adds 45000 seconds, which gives
    // 1709209800.
    EXPECT_EQ(items[0].find("when")->date(), platform::Date(1709209800));
    EXPECT_EQ(items[0].find("n")->integer(), 7);
    EXPECT_EQ(items[1].real(), -1500.0);
}

TEST(PropertyListTest, MalformedInputIsAnError) {
    // The inputs cover a missing root, no value or two values under the root, a key without a
    // value, and text that does not fit its element. The integer of twenty nines is well formed
    // but exceeds 64 bits. The last input declares an external entity and also has text after the
    // root.
    const char* cases[] = {
        "",
        "<plist>",
        "<dict/>",
        "<plist version=\"1.0\"></plist>",
        "<plist><string/><string/></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string><string>b</string></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><real>abc</real></plist>",
        "<plist><date>2024-13-01T00:00:00Z</date></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><data>@@@</data></plist>",
        "<plist><unknown/></plist>",
        "<!DOCTYPE p [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><plist><string>&e;</string></plist>x",
    };
    for (const char* text : cases) {
        // Created anew for each input, so an error left by the previous one cannot satisfy the
        // checks.
        platform::Error error;
        EXPECT_FALSE(PropertyList::parse(platform::bytesFromString(text), &error)) << text;
        EXPECT_EQ(error.domain, "PropertyList") << text;
        EXPECT_FALSE(error.description.empty()) << text;
    }
}

TEST(PropertyListTest, FilesAreWrittenAtomicallyAndReadBack) {
    const auto dir = platform::Paths::caches() / "plist";
    std::filesystem::create_directories(dir);
    const auto path = dir / "index.plist";
    ASSERT_TRUE(sample().writeToFile(path));
    auto read = PropertyList::readFromFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, sample());
    // Counts the entries in the folder, where index.plist must be the only one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left over
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The new content is far shorter than the sample it replaces, so bytes left over from the old
    // file would spoil the next read.
    ASSERT_TRUE(PropertyList(PropertyList::Array{}).writeToFile(path, false));
    EXPECT_EQ(*PropertyList::readFromFile(path), PropertyList(PropertyList::Array{}));

    platform::Error error;
    EXPECT_FALSE(PropertyList::readFromFile(dir / "missing.plist", &error));
    EXPECT_EQ(error.domain, "PropertyList");
    // A write into a folder that does not exist answers false.
    EXPECT_FALSE(PropertyList().writeToFile(dir / "no-folder" / "x.plist"));
}

// A write that fails half-way (here: the file-size limit, as a full disk would) keeps the old
// file and leaves no temporary behind.
TEST(PropertyListTest, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
    const auto dir = platform::Paths::caches() / "plist-full";
    std::filesystem::create_directories(dir);
    const auto path = dir / "index.plist";
    const PropertyList small(PropertyList::Array{PropertyList(1)});
    ASSERT_TRUE(small.writeToFile(path));
    // The string has 65536 characters, sixteen times the limit of 4096 bytes set below, so the
    // write cannot complete.
    const PropertyList large(PropertyList::Array{PropertyList(std::string(1 << 16, 'x'))});

    // Starts as true, so only a write that reports its failure can pass the check.
    bool written = true;
    {
        // The inner scope ends the limit before the file is read back and the results are checked.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        written = large.writeToFile(path);
    }
    EXPECT_FALSE(written);
    // Reading the small list back whole shows that the failed write did not touch the file already
    // in place.
    EXPECT_EQ(*PropertyList::readFromFile(path), small);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

}  // namespace
