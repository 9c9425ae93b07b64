// The EMV download splitter and record readers, the online-data serialiser, the card field
// and the keypad amount texts.
#include <gtest/gtest.h>

#include "trade/engine/VJUtil.h"

using pos::StringUtil;
using pos::TLVDictionary;
using pos::VJUtil;

namespace {

// Text the converter rejects becomes empty bytes, so a mistyped literal raises no error here and
// shows up later as a failed comparison.
platform::Bytes bytes(std::string_view hex) { return StringUtil::hexStr2NSData(hex).value_or(platform::Bytes{}); }

// One download record: 4 tag bytes, 2-byte length, body.
std::string record(std::string_view tagHex, std::string_view bodyHex) {
    // The length counts bytes while the text has two characters for each, so "9f0601aa" (8
    // characters) is written as "0004". The mask keeps the field at four digits, because %04x sets
    // only a minimum width and a longer number would push the body out of place.
    const auto length = static_cast<unsigned>(bodyHex.size() / 2) & 0xFFFFu;
    char lengthHex[8];
    snprintf(lengthHex, sizeof lengthHex, "%04x", length);
    return std::string(tagHex) + lengthHex + std::string(bodyHex);
}

// Inside a record the lengths are one byte, unlike the two-byte length of the record itself:
// "9f0608" is tag 9f06 with 8 bytes to follow, and "df0101" with "01" is tag df01 with the single
// byte 01.
const std::string kAidBody =
    "9f0608a000000333010101"  // aid
    "df0101"                  // asi (one byte: 01)
    "01"
    "9f08020020"        // app version
    "df1105d84000a800"  // TAC default
    "df1205d84004f800"  // TAC online
    "df13050010000000"  // TAC denial
    "9f1b0400000000"    // floor limit
    "df150400000000"    // random limit
    "df160199"          // max target percentage
    "df170199"          // target percentage
    "df14039f3704";     // DDOL

// Tag 9f06 holds five bytes here against eight in the AID body, and the reader returns it as rid.
// The modulus is three bytes long, enough to check that it is copied but of no use as a key.
const std::string kKeyBody =
    "9f0605a000000333"
    "9f220108"
    "df050420301231"
    "df0203b0c1d2"
    "df040103"
    "df0614ee23b616c95c02652ad18860e48787c079e8e85a";

// Tags come back in lower case whatever the input used, and width is the body's length in bytes,
// not the tag's. A record with length 0000 still counts as a record.
TEST(VJUtilTest, SplitsRecordsKeepingTagWidthAndBody) {
    const auto records = VJUtil::getTlvWapperArray(record("0000000A", "9f0601aa") + record("0000000B", ""));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag, "0000000a");
    EXPECT_EQ(records[0].width, 4);
    EXPECT_EQ(records[0].content, bytes("9f0601aa"));
    EXPECT_EQ(records[1].tag, "0000000b");
    EXPECT_EQ(records[1].width, 0);
    EXPECT_TRUE(records[1].content.empty());
}

// The 31st record is dropped without an error, so a caller can't tell a full list from a truncated
// one by the result alone.
TEST(VJUtilTest, KeepsAtMostThirtyRecords) {
    std::string envelope;
    for (int i = 0; i < 31; ++i) envelope += record("00000001", "9f0601aa");
    EXPECT_EQ(VJUtil::getTlvWapperArray(envelope).size(), 30u);
}

// Outside data that ends inside a record never reads past its end: the whole records before
// it come through, the cut one does not.
TEST(VJUtilTest, StopsAtRecordsCutShort) {
    // This is 10 bytes: 4 of tag, 2 of length and 4 of body. Placed before a damaged record, it
    // shows that what was already read is kept.
    const std::string whole = record("00000001", "9f0601aa");
    struct Case {
        const char* name;
        std::string envelope;
        size_t records;
    };
    // "length cut" ends after one of the two length bytes. The short body announces 0010, which is
    // 16 bytes, and brings 4; the last case announces ffff, 65535 bytes, and brings 1.
    const Case cases[] = {
        {"empty", "", 0},
        {"not hexadecimal", "zz", 0},
        {"tag cut", whole + "0000", 1},
        {"length cut", whole + "0000000200", 1},
        {"body shorter than its length",
         whole + "00000002"
                 "0010"
                 "9f0601aa",
         1},
        {"length far past the end", "00000002ffff9f", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VJUtil::getTlvWapperArray(c.envelope).size(), c.records) << c.name;
    }
}

TEST(VJUtilTest, ReadsAidRecord) {
    const auto aids = VJUtil::getAIDDicWapper(record("00000007", kAidBody));
    ASSERT_EQ(aids.size(), 1u);
    const pos::KLC_AID& aid = aids[0];
    EXPECT_EQ(aid.aidType, 2);
    // The version is the record's own four-byte tag, not an element of its body.
    EXPECT_EQ(aid.aidVersion, "00000007");
    EXPECT_EQ(aid.aid, "a000000333010101");
    EXPECT_EQ(aid.asi, 0x01);
    EXPECT_EQ(aid.appVer, "0020");
    EXPECT_EQ(aid.TACDefault, "d84000a800");
    EXPECT_EQ(aid.TACOnline, "d84004f800");
    EXPECT_EQ(aid.TACDenial, "0010000000");
    EXPECT_EQ(aid.floorLmt, "00000000");
    EXPECT_EQ(aid.randomLmt, "00000000");
    // One-byte elements are returned as the raw byte, so 99 in the record is 0x99, or 153 as a
    // number, and not decimal 99.
    EXPECT_EQ(aid.randomPerMax, 0x99);
    EXPECT_EQ(aid.randomPer, 0x99);
    EXPECT_EQ(aid.DDOL, "9f3704");
}

// A zero in a byte field may mean that the element was absent or that it held 00. The text fields
// keep the two apart, since an absent one has no value.
TEST(VJUtilTest, AbsentAidTagsGiveZeroBytesAndNoTexts) {
    const auto aids = VJUtil::getAIDDicWapper(record("00000001", "9f0601aa"));
    ASSERT_EQ(aids.size(), 1u);
    EXPECT_EQ(aids[0].asi, 0);
    EXPECT_EQ(aids[0].randomPerMax, 0);
    EXPECT_EQ(aids[0].randomPer, 0);
    EXPECT_FALSE(aids[0].TACDefault.has_value());
    EXPECT_FALSE(aids[0].DDOL.has_value());
}

// Single-byte and text fields mix here: the index 08 is a number, while the expiry date, modulus
// and exponent stay hexadecimal text.
TEST(VJUtilTest, ReadsPublicKeyRecord) {
    const auto keys = VJUtil::getPublicKeyDicWapper(record("0000000C", kKeyBody));
    ASSERT_EQ(keys.size(), 1u);
    const pos::KLC_PublickKey& key = keys[0];
    EXPECT_EQ(key.pubKeyType, 0);
    EXPECT_EQ(key.pubKeyIndex, 0x08);
    EXPECT_EQ(key.rid, "a000000333");
    EXPECT_EQ(key.expireDate, "20301231");
    EXPECT_EQ(key.mod, "b0c1d2");
    EXPECT_EQ(key.exp, "03");
    EXPECT_EQ(key.hash, "ee23b616c95c02652ad18860e48787c079e8e85a");
    EXPECT_EQ(key.publicVersion, "0000000c");
}

TEST(VJUtilTest, SkipsRecordsWhoseBodyIsNoTlvList) {
    // The middle record is well formed on the outside, with a true length of 4, so the splitter
    // passes it on. Its body then promises 5 bytes for tag 9f06 and has 1, which makes the reader
    // skip that record and go on with the next.
    const std::string envelope =
        record("00000001", kKeyBody) + record("00000002", "9f0605a0") + record("00000003", kKeyBody);
    const auto keys = VJUtil::getPublicKeyDicWapper(envelope);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].publicVersion, "00000001");
    EXPECT_EQ(keys[1].publicVersion, "00000003");
    // The AID reader accepts these key bodies too, so it doesn't tell the two kinds of download
    // apart. The caller has to give each envelope to the right reader.
    EXPECT_EQ(VJUtil::getAIDDicWapper(envelope).size(), 2u);
}

TEST(VJUtilTest, SerialisesOnlineDataWithoutSequenceNumberAndTrack) {
    TLVDictionary elements{{bytes("5f34"), bytes("01")},
                           {bytes("57"), bytes("6222021234567890d2512")},
                           {bytes("9f26"), bytes("1122334455667788")},
                           {bytes("95"), bytes("0000000000")}};
    const auto data = VJUtil::dic2Data(elements);
    ASSERT_TRUE(data.has_value());
    TLVDictionary back;
    // Reading the bytes back into a dictionary checks the content without fixing the order in
    // which the elements are written.
    ASSERT_TRUE(StringUtil::parseTLV(*data, back));
    EXPECT_EQ(back, (TLVDictionary{{bytes("9f26"), bytes("1122334455667788")}, {bytes("95"), bytes("0000000000")}}));

    // With nothing left after the two omitted tags the result is present but empty, which differs
    // from the missing result of a failure.
    const auto none = VJUtil::dic2Data({{bytes("5f34"), bytes("01")}, {bytes("57"), bytes("62")}});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    // A value of 256 bytes, one more than a single length byte can count, makes the whole result
    // absent instead of being cut short.
    EXPECT_FALSE(VJUtil::dic2Data({{bytes("9f10"), platform::Bytes(256, 0x11)}}).has_value());
}

TEST(VJUtilTest, FieldsAndAmountTexts) {
    struct Case {
        std::string got;
        std::string expected;
    };
    // The card field is the last 16 digits, so 19 digits lose their first three and "1234" gains
    // twelve zeros. The keypad texts move digits through the decimal point: adding 4 to "1.23"
    // gives "12.34", and removing the last digit of that gives "1.23" again. At "999999.99" a
    // further digit is ignored.
    const Case cases[] = {
        {VJUtil::encodeCard("6222021234567890123"), "2021234567890123"},
        {VJUtil::encodeCard("1234"), "0000000000001234"},
        {VJUtil::encodeCard("6222021234567890"), "6222021234567890"},
        {VJUtil::encodeAmount("12.34"), "000000001234"},
        {VJUtil::encodeAmount("1234567890.12"), "123456789012"},
        {VJUtil::addPointer(std::string("1234")), "12.34"},
        {VJUtil::addPointer(std::nullopt), "0"},
        {VJUtil::cutPointer("12.34"), "1234"},
        {VJUtil::cutPointer("1234"), "1234"},
        {VJUtil::removeYear2Num("20140506"), "140506"},
        {VJUtil::removeYear2Num("140506"), "140506"},
        {VJUtil::divLastNum("12.34"), "1.23"},
        {VJUtil::divLastNum("0.12"), "0.01"},
        {VJUtil::divLastNum("0.01"), "0.00"},
        {VJUtil::divLastNum("0.00"), "0.00"},
        {VJUtil::addLastNum("0.00", "5"), "0.05"},
        {VJUtil::addLastNum("0.01", "2"), "0.12"},
        {VJUtil::addLastNum("1.23", "4"), "12.34"},
        {VJUtil::addLastNum("9999.99", "9"), "99999.99"},
        {VJUtil::addLastNum("999999.99", "9"), "999999.99"},
        {VJUtil::removeAllPrefixZero("0012"), "012"},
        {VJUtil::removeAllPrefixZero("000"), "000"},
    };
    // The rows have no names, so a failure gives the index, counted from 0 in the order above.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
    // Empty data reads as 0, the same as a first byte of 00; otherwise only the first byte counts,
    // so 7f01 gives 0x7f.
    EXPECT_EQ(VJUtil::getByteFromNSdata({}), 0);
    EXPECT_EQ(VJUtil::getByteFromNSdata(bytes("7f01")), 0x7f);
}

}  // namespace
