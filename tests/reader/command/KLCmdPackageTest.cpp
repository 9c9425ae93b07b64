// The command frame and answer layouts: packing (length forms, raw bodies, the 65535-byte
// limit), splitting answers into data and status, and the tag map of answer data,
// tampered data included.
#include <gtest/gtest.h>

#include "reader/command/ApduRequest.h"
#include "reader/command/ApduResponse.h"
#include "reader/command/KLCmdPackage.h"
#include "support/Hex.h"

using commandtest::hex;
using commandtest::hexOf;
using platform::Bytes;
using pos::KLCmdPackage;

namespace {

// Gives a package with the header FF8A0200 and no body yet. Each test adds raw data or items and
// then packs, which is when the body length is worked out.
KLCmdPackage header() {
    KLCmdPackage package;
    package.resetParams();
    package.setCLA(0xFF);
    package.setINS(0x8A);
    package.setP1(0x02);
    package.setP2(0x00);
    return package;
}

}  // namespace

TEST(KLCmdPackageTest, LengthFieldForms) {
    // The values sit on both sides of each change of form: up to 127 one byte, up to 255 behind
    // 81, above that two bytes behind 82. The last is the largest value that still fits: 2 tag
    // bytes + 3 length bytes + 65530 = 65535.
    const struct {
        size_t length;
        const char* field;
    } cases[] = {{0, "00"}, {127, "7F"}, {128, "8180"}, {255, "81FF"}, {256, "820100"}, {65530, "82FFFA"}};
    for (const auto& c : cases) {
        auto package = header();
        package.addDictFromTag(hex("FF10"), Bytes(c.length, 0xAB));
        const auto frame = package.packData(true);
        ASSERT_TRUE(frame.has_value()) << c.length;
        const std::string text = hexOf(*frame);
        // header, Lc, tag, then the length field
        EXPECT_EQ(text.substr(16, std::string(c.field).size()), c.field) << c.length;
        // The 7 is four header bytes, two for the body length and the closing 00; the 2 is the
        // tag.
        EXPECT_EQ(frame->size(), 7 + 2 + std::string(c.field).size() / 2 + c.length) << c.length;
    }
}

TEST(KLCmdPackageTest, RawBodyAndAbsentValue) {
    auto package = header();
    const Bytes raw = hex("010203");
    package.setDataFromData(raw.data(), raw.size());
    EXPECT_EQ(hexOf(*package.packData(false)), "FF8A020000030102030" "0");
    EXPECT_FALSE(package.isToTLV());
    EXPECT_EQ(package.LC(), 3);

    auto absent = header();
    // An absent value still makes an item of length 00. A builder that wants to leave an item out
    // must not add it at all.
    absent.addDictFromTag(hex("FF18"), std::nullopt);
    EXPECT_EQ(hexOf(*absent.packData(true)), "FF8A02000003FF180000");
}

// The body's length travels in two bytes: a longer body is refused, never wrapped.
TEST(KLCmdPackageTest, BodyOverTheTwoByteLengthIsRefused) {
    auto raw = header();
    const Bytes justFits(65535, 0x11);
    raw.setDataFromData(justFits.data(), justFits.size());
    ASSERT_TRUE(raw.packData(false).has_value());
    EXPECT_EQ(raw.LC(), 65535);

    const Bytes tooLong(65536, 0x11);
    // The same package is used again: the new raw data replaces the old, and the earlier success
    // must not hide the refusal.
    raw.setDataFromData(tooLong.data(), tooLong.size());
    EXPECT_FALSE(raw.packData(false).has_value());

    auto items = header();  // two items that fit alone but not together
    // Each item takes 2 + 3 + 40000 bytes, so together they are 80010. Cut to two bytes, that
    // length would read 14474.
    items.addDictFromTag(hex("FF10"), Bytes(40000, 0x22));
    items.addDictFromTag(hex("FF19"), Bytes(40000, 0x33));
    EXPECT_FALSE(items.packData(true).has_value());

    auto value = header();  // one value longer than the 82 length form
    value.addDictFromTag(hex("FF10"), Bytes(65536, 0x22));
    EXPECT_FALSE(value.packData(true).has_value());
}

// Splitting is all or nothing: either the data is used up exactly by whole items and lands in the
// map, or it stays untouched as raw data and the map is empty. The date text shows why: 32 could
// be a tag, but 30 would then announce 48 bytes where only 12 are left.
TEST(KLCmdPackageTest, AnswerDataSplits) {
    const struct {
        const char* name;
        const char* data;
        bool isTLV;
        // Counts different tags, not items read, which is why the repeated tag expects 1.
        size_t items;
    } cases[] = {
        {"MAC item", "FF0E08 0102030405060708", true, 1},
        {"one byte left over", "FF0E08 0102030405060708 AA", false, 0},
        {"short value", "FF0E08 01020304", false, 0},
        {"tag alone", "FF", false, 0},
        {"tag running to the end", "FF8F", false, 0},
        {"length field cut", "FF0E82 01", false, 0},
        {"length 80 means empty", "FF0E80", true, 1},
        {"repeated tag keeps the second", "FF710101 FF710102", true, 1},
        {"empty", "", false, 0},
        {"date text", "3230313530313032303330343035", false, 0},
    };
    for (const auto& c : cases) {
        KLCmdPackage package;
        const Bytes data = hex(c.data);
        package.unpackApduData(data);
        EXPECT_EQ(package.isFmTLV(), c.isTLV) << c.name;
        EXPECT_EQ(package.fmDict().size(), c.items) << c.name;
        EXPECT_EQ(package.fmData(), c.isTLV ? Bytes{} : data) << c.name;
    }
    KLCmdPackage repeated;
    repeated.unpackApduData(hex("FF710101FF710102"));
    // Tags are looked up as lower-case hex text.
    EXPECT_EQ(*repeated.valueOf("ff71"), hex("02"));
    KLCmdPackage empty;
    empty.unpackApduData(hex("FF0E80"));
    // An empty value is still a present one, unlike a tag that was not in the answer.
    EXPECT_EQ(*empty.valueOf("ff0e"), Bytes{});
}

// A package reused for a second answer forgets the first.
TEST(KLCmdPackageTest, UnpackResetsEarlierAnswer) {
    // The order matters: items first, then data that does not split, so that a leftover map or
    // flag would be seen.
    KLCmdPackage package;
    package.unpackApduData(hex("FF0E0101"));
    package.unpackApduData(hex("0102"));
    EXPECT_FALSE(package.isFmTLV());
    EXPECT_TRUE(package.fmDict().empty());
    EXPECT_EQ(package.fmData(), hex("0102"));
}

// The last two bytes are the status and everything before them is data, so fewer than two bytes
// are no answer at all. A refusal such as 6A82 still parses; only the state check tells it from
// 9000.
TEST(KLCmdPackageTest, AnswerSplitsIntoDataAndStatus) {
    EXPECT_FALSE(pos::ApduResponse::initWithData({}).has_value());
    EXPECT_FALSE(pos::ApduResponse::initWithData(hex("90")).has_value());
    const auto ok = pos::ApduResponse::initWithData(hex("9000"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->getData().empty());
    EXPECT_TRUE(ok->isApduStateSuccess());
    const auto refused = pos::ApduResponse::initWithData(hex("6A82"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->isApduStateSuccess());
    const auto mac = pos::ApduResponse::initWithData(hex("FF0E0101 9000"));
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->getData(), hex("FF0E0101"));
    EXPECT_EQ(mac->toNSData(), hex("FF0E01019000"));
}

TEST(KLCmdPackageTest, PlainRequestRecordHasOneByteLength) {
    pos::ApduRequest request;
    request.setCla(0x00);
    request.setIns(0xA4);
    request.setP1(0x04);
    request.setData(Bytes(300, 0x01));
    // 300 leaves 44 in the single length byte, while the data itself is written out in full.
    EXPECT_EQ(request.getLc(), 300 % 256);
    EXPECT_EQ(request.toNSData().size(), 5 + 300 + 1u);
    request.setData(std::nullopt);
    // P2 was never set and goes out as 00. Without data the record is six bytes, the length 00 and
    // the closing 00 included.
    EXPECT_EQ(hexOf(request.toNSData()), "00A404000000");
}

TEST(KLCmdPackageTest, DescriptionNamesTheFields) {
    auto package = header();
    package.addDictFromTag(hex("FF10"), hex("01"));
    package.packData(true);
    const std::string text = package.description();
    // LC counts the packed item FF100101, four bytes. Header bytes and tags are printed in lower
    // case.
    EXPECT_NE(text.find("CLA=ff INS=8a LC=0004 LE=00"), std::string::npos) << text;
    EXPECT_NE(text.find("tagArray=(ff10)"), std::string::npos) << text;
}
