/*
 * Exercises the byte-level helpers for tag-length-value data and for amounts in packed decimal.
 * SplitTLV is checked against whole, cut and null input, its tag and length rules are checked
 * through the smaller helpers, and BuildTLV output is fed back into SplitTLV to prove that the two
 * agree. Failure is reported by a zero count or an empty Bytes, not by an exception, so the cases
 * also pin down what callers see when input is refused.
 */
#include "core/KLParseUtil.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/StringUtil.h"

namespace {

using pos::Bytes;
using pos::KLParseUtil;

Bytes hex(const char* text) { return pos::StringUtil::hexStr2NSData(text).value(); }

TEST(KLParseUtilTest, SplitTLVWithTheTwoByteLengthForm) {
    // 9F02 is a two-byte tag, 81 says that one length byte follows, and 80 is that length, 128.
    // The header therefore takes 4 bytes and the whole element 4 + 128 = 132.
    Bytes data = hex("9F028180");
    data.resize(4 + 128, 0x11);
    Bytes tag, value;
    uint32_t length = 0;
    EXPECT_EQ(KLParseUtil::SplitTLV(data.data(), data.size(), tag, length, value), 132u);
    EXPECT_EQ(tag, hex("9f02"));
    EXPECT_EQ(length, 128u);
    EXPECT_EQ(value, Bytes(128, 0x11));

    // Recognisable starting values show that a refused split leaves all three outputs as they
    // were.
    Bytes untouched{0xEE};
    Bytes tag2 = untouched, value2 = untouched;
    uint32_t length2 = 77;
    EXPECT_EQ(KLParseUtil::SplitTLV(data.data(), 3, tag2, length2, value2), 0u);
    EXPECT_EQ(tag2, untouched);
    EXPECT_EQ(value2, untouched);
    EXPECT_EQ(length2, 77u);
    // One byte short of the full 132: the header is complete, but the value is not.
    EXPECT_EQ(KLParseUtil::SplitTLV(data.data(), 131, tag2, length2, value2), 0u);
    EXPECT_EQ(KLParseUtil::SplitTLV(nullptr, 10, tag2, length2, value2), 0u);
    EXPECT_EQ(KLParseUtil::SplitTLV(data.data(), 0, tag2, length2, value2), 0u);
}

TEST(KLParseUtilTest, SplitTLVNeverReadsBeyondTheSize) {
    // A heap copy of exactly the given size lets the address sanitizer catch any read past it.
    const char* cases[] = {"9F", "9F81", "9F8182", "5F3482", "5F348201", "5F34820100"};
    // Each case stops inside its tag, its length or before its value. 5F348201 announces two
    // length bytes and brings one; 5F34820100 announces 256 value bytes and brings none.
    for (const char* text : cases) {
        Bytes bytes = hex(text);
        auto exact = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        Bytes tag, value;
        uint32_t length = 0;
        EXPECT_EQ(KLParseUtil::SplitTLV(exact.get(), bytes.size(), tag, length, value), 0u) << text;
    }
}

TEST(KLParseUtilTest, TagAndLengthRules) {
    struct Case {
        const char* bytes;
        size_t tagLength;
    } tags[] = {{"5A", 1}, {"9F02", 2}, {"5F34", 2}, {"FF1C", 2}, {"DF8101", 3}, {"1F818201", 4}, {"9F8181", 3}};
    // A first byte whose low five bits are all set continues the tag, and each later byte with its
    // top bit set continues it further. 9F8181 never reaches a last byte, yet GetTagValidLen
    // reports the 3 bytes present, so its result alone does not prove that a tag is complete.
    for (const auto& c : tags) {
        Bytes bytes = hex(c.bytes);
        EXPECT_EQ(KLParseUtil::GetTagValidLen(bytes.data(), bytes.size()), c.tagLength) << c.bytes;
    }
    EXPECT_EQ(KLParseUtil::GetTagValidLen(nullptr, 4), 0u);

    struct Length {
        const char* bytes;
        size_t fieldLength;
        uint64_t value;
    } lengths[] = {{"00", 1, 0},   {"7F", 1, 127},      {"80", 1, 0},           {"8180", 2, 128},
                   {"82012C", 3, 300}, {"83010000", 4, 65536}, {"84FFFFFFFF", 5, 4294967295ULL}};
    for (const auto& c : lengths) {
        Bytes bytes = hex(c.bytes);
        EXPECT_EQ(KLParseUtil::GetLenValidLen(bytes.data(), bytes.size()), c.fieldLength) << c.bytes;
        EXPECT_EQ(KLParseUtil::TransferLenStr(bytes.data(), bytes.size()), c.value) << c.bytes;
    }
    // 82 calls for two length bytes and only one is there. The result is 0, the same as for a
    // genuine zero length.
    Bytes cut = hex("8201");
    EXPECT_EQ(KLParseUtil::TransferLenStr(cut.data(), cut.size()), 0u);
}

TEST(KLParseUtilTest, TransferLengthAndBuildTLVRoundTrip) {
    EXPECT_EQ(KLParseUtil::TransferLength(0), hex("00"));
    EXPECT_EQ(KLParseUtil::TransferLength(127), hex("7F"));
    EXPECT_EQ(KLParseUtil::TransferLength(128), hex("8180"));
    EXPECT_EQ(KLParseUtil::TransferLength(255), hex("81FF"));
    EXPECT_EQ(KLParseUtil::TransferLength(256), hex("820100"));
    EXPECT_EQ(KLParseUtil::TransferLength(0x10000), hex("83010000"));
    EXPECT_EQ(KLParseUtil::TransferLength(0xFFFFFFFF), hex("84FFFFFFFF"));

    // The sizes lie on both sides of 127/128 and 255/256, where the length field grows by a byte.
    for (uint32_t size : {0u, 1u, 127u, 128u, 255u, 256u, 1000u}) {
        Bytes value(size, 0x42);
        // The tag is given with extra bytes after it: only its own bytes are taken.
        Bytes tlv = KLParseUtil::BuildTLV(hex("9F02AA"), size, value);
        Bytes tag, parsed;
        uint32_t length = 0;
        ASSERT_EQ(KLParseUtil::SplitTLV(tlv.data(), tlv.size(), tag, length, parsed), tlv.size()) << size;
        EXPECT_EQ(tag, hex("9F02"));
        EXPECT_EQ(length, size);
        EXPECT_EQ(parsed, value);
    }
    EXPECT_TRUE(KLParseUtil::BuildTLV(hex("5A"), 4, hex("0102")).empty());  // value shorter than length
    EXPECT_TRUE(KLParseUtil::BuildTLV({}, 0, {}).empty());
}

TEST(KLParseUtilTest, GetValueFields) {
    // The result is the number of decimal digits, except that 0 counts as having none.
    EXPECT_EQ(KLParseUtil::GetValueFields(0), 0u);
    EXPECT_EQ(KLParseUtil::GetValueFields(9), 1u);
    EXPECT_EQ(KLParseUtil::GetValueFields(10), 2u);
    EXPECT_EQ(KLParseUtil::GetValueFields(123456), 6u);
}

TEST(KLParseUtilTest, BCDAmountOfExactCentsOnly) {
    struct Case {
        double yuan;
        size_t size;
        const char* bcd;  // "" for no amount
    } cases[] = {
        {12.34, 6, "000000001234"},
        {0.29, 6, "000000000029"},  // 28.999999999999996 cents when multiplied out
        {0.57, 6, "000000000057"},
        {19.99, 6, "000000001999"},
        {0.0, 6, "000000000000"},
        {9999999999.99, 6, "999999999999"},
        {0.01, 1, "01"},
        {1.005, 6, ""},  // a fraction of a cent
        {-5.0, 6, ""},
        {1e12, 6, ""},  // beyond twelve digits of cents
        {std::numeric_limits<double>::infinity(), 6, ""},
        {std::numeric_limits<double>::quiet_NaN(), 6, ""},
        {123.45, 2, ""},  // wider than the field
        {1.0, 0, ""},
    };
    for (const auto& c : cases) {
        // The amount becomes cents, packed two digits to a byte and zero-filled on the left: 12.34
        // gives 1234, then 000000001234 in 6 bytes. 123.45 needs five digits and 2 bytes hold
        // four, so it is refused. A refusal is empty, while a zero amount still fills the field.
        EXPECT_EQ(KLParseUtil::TransferDoubleAmountToData(c.yuan, c.size), *c.bcd ? hex(c.bcd) : Bytes{}) << c.yuan;
    }
}

}  // namespace
