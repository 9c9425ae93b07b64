// Every answer parser on recorded answers, well-formed and malformed: a parser never fails,
// a missing tag or an answer of the other form gives the defaults.
#include <gtest/gtest.h>

#include "reader/command/KLCmdManager.h"
#include "support/Hex.h"

using commandtest::hex;
using platform::Bytes;
using pos::KLCmdManager;

namespace {

// Builds one answer item: the tag's bytes, a single length byte, then the text's characters.
// asciiTlv("FF22", "P1") gives FF 22 02 50 31. The length is cast to one byte, so a text must stay
// short enough for it; the longest here has 19 characters.
Bytes asciiTlv(const char* tag, const std::string& text) {
    Bytes item = hex(tag);
    item.push_back(static_cast<uint8_t>(text.size()));
    item.insert(item.end(), text.begin(), text.end());
    return item;
}

// Strings the items together in the order given, with nothing between them, as they stand in a
// whole answer.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST(KLCmdParserTest, DateAndTime) {
    // Fourteen characters split after the eighth: "20150102" is the date and "030405" the time.
    const auto clock = KLCmdManager::RESPON_GETDATETIME(platform::bytesFromString("20150102030405"));
    EXPECT_EQ(clock.date, "20150102");
    EXPECT_EQ(clock.time, "030405");
    // With exactly eight characters nothing is left for the time, which is then present but empty
    // rather than absent.
    const auto dateOnly = KLCmdManager::RESPON_GETDATETIME(platform::bytesFromString("20150102"));
    EXPECT_EQ(dateOnly.date, "20150102");
    EXPECT_EQ(dateOnly.time, "");
    // The clock answer is bare text, so a tagged answer leaves both fields absent, and so does a
    // text too short to hold a date.
    const auto tlv = KLCmdManager::RESPON_GETDATETIME(hex("FF0E0101"));
    EXPECT_FALSE(tlv.date.has_value());
    EXPECT_FALSE(tlv.time.has_value());
    EXPECT_FALSE(KLCmdManager::RESPON_GETDATETIME(platform::bytesFromString("2015")).date.has_value());
}

TEST(KLCmdParserTest, CardKind) {
    // The value bytes 1, 2, 4 and 8 map to the kinds 0, 1, 3 and 2. Kind 2 is also the default,
    // given for a two-byte value, an empty answer, a zero length or bytes without the tag, so a
    // caller can't tell a reported 8 from a malformed answer.
    const struct {
        const char* data;
        int kind;
    } cases[] = {{"FF4E0101", 0}, {"FF4E0102", 1}, {"FF4E0104", 3}, {"FF4E0108", 2},
                 {"FF4E020102", 2}, {"", 2},       {"FF4E00", 2},   {"0102", 2}};
    for (const auto& c : cases) EXPECT_EQ(KLCmdManager::RESPON_WAITINGCARD(hex(c.data)), c.kind) << c.data;
}

TEST(KLCmdParserTest, Battery) {
    // Levels 1 and 5 pass through unchanged. A 6, a two-byte value and a byte without its tag all
    // fall back to 0, which is also a level the reader can send.
    const struct {
        const char* data;
        int level;
    } cases[] = {{"FF540105", 5}, {"FF540101", 1}, {"FF540100", 0}, {"FF540106", 0}, {"FF54020101", 0}, {"05", 0}};
    for (const auto& c : cases) EXPECT_EQ(KLCmdManager::RESPON_QUERYBATERRY(hex(c.data)), c.level) << c.data;
}

TEST(KLCmdParserTest, MasterKey) {
    // This answer is one bare byte without a tag. FF means no master key, yet the index still
    // carries 255; any answer that isn't one byte long gives no key and index 0. Index 0 is also a
    // real key's index, so hasMasterKey has to be looked at first.
    const struct {
        const char* data;
        bool has;
        int index;
    } cases[] = {{"FF", false, 255}, {"00", true, 0}, {"03", true, 3}, {"0001", false, 0}, {"", false, 0}};
    for (const auto& c : cases) {
        const auto key = KLCmdManager::RESPON_QUERYMASTERKEY(hex(c.data));
        EXPECT_EQ(key.hasMasterKey, c.has) << c.data;
        EXPECT_EQ(key.masterKeyIndex, c.index) << c.data;
    }
}

TEST(KLCmdParserTest, DeviceInformation) {
    // The first ten items carry text, while the last group carries binary values. Those come back
    // as hex text (00 01 becomes "0001"), as numbers (07 becomes 7) or, for FF2F, as a set of
    // flags.
    const Bytes answer = join({asciiTlv("FF21", "123"), asciiTlv("FF22", "P1"), asciiTlv("FF26", "23"),
                               asciiTlv("FF27", "10"), asciiTlv("FF28", "B"), asciiTlv("FF29", "H"),
                               asciiTlv("FF2A", "F"), asciiTlv("FF1E", "HSN"), asciiTlv("FF1F", "R8"),
                               asciiTlv("FF20", "M"), hex("FF6A020001 DF010101 DF020102 DF090101 DF0A0107 FF2F0146")});
    const auto info = KLCmdManager::RESPON_GETDEVICEINFO(answer);
    EXPECT_EQ(info.productSN, "123");
    EXPECT_EQ(info.pinpadSN, "P1");
    EXPECT_EQ(info.userSoftVer, "23");
    EXPECT_EQ(info.ctrlSoftVer, "10");
    EXPECT_EQ(info.bootSoftVer, "B");
    EXPECT_EQ(info.hardwareVer, "H");
    EXPECT_EQ(info.fileSysVer, "F");
    EXPECT_EQ(info.hardwareSN, "HSN");
    EXPECT_EQ(info.deviceType, "R8");
    EXPECT_EQ(info.deviceModel, "M");
    EXPECT_EQ(info.AIDParamVersion, "");  // absent tag: empty, not absent
    EXPECT_EQ(info.publicKeyVer, "0001");
    EXPECT_EQ(info.ZEPCompanyCode, "01");
    EXPECT_EQ(info.versionBranch, "02");
    EXPECT_EQ(info.SKeyDownFlag, 1);
    EXPECT_EQ(info.ESSSFlag, 7);
    ASSERT_TRUE(info.terminalConig.has_value());
    // The byte 46 is 0100 0110 in binary, three bits set, and exactly three flags are raised here;
    // the others stay at their defaults.
    pos::KLC_TerminalConfig expected;
    expected.isSuportBT = expected.isSuportRF = expected.isSuportPrinter = true;
    EXPECT_EQ(*info.terminalConig, expected);

    // A two-byte FF2F value gives no configuration at all, even though the answer around it is
    // well formed.
    EXPECT_FALSE(KLCmdManager::RESPON_GETDEVICEINFO(hex("FF2F020102")).terminalConig.has_value());
    // When the answer is no TLV list the text fields are absent, unlike a single missing tag in a
    // good list, which gives an empty text.
    const auto raw = KLCmdManager::RESPON_GETDEVICEINFO(hex("0102"));
    EXPECT_FALSE(raw.productSN.has_value());
    EXPECT_FALSE(raw.AIDParamVersion.has_value());
    EXPECT_FALSE(raw.terminalConig.has_value());
}

TEST(KLCmdParserTest, MacPinAndCardNumber) {
    EXPECT_EQ(KLCmdManager::RESPON_CALCULATEMAC(hex("FF0E080102030405060708")), hex("0102030405060708"));
    EXPECT_FALSE(KLCmdManager::RESPON_CALCULATEMAC(hex("0102030405060708")).has_value());  // raw
    EXPECT_FALSE(KLCmdManager::RESPON_CALCULATEMAC(hex("FF070101")).has_value());          // other tag
    EXPECT_EQ(KLCmdManager::RESPON_GETPIN(hex("FF0708A1A2A3A4A5A6A7A8")), hex("A1A2A3A4A5A6A7A8"));
    EXPECT_FALSE(KLCmdManager::RESPON_GETPIN(hex("")).has_value());
    // The card number parsers return a plain string, so failure shows as an empty text and not as
    // an absent value. The enciphered form comes back as lower-case hex of its bytes.
    EXPECT_EQ(KLCmdManager::RESPON_GETPANPLAIN(asciiTlv("FF03", "6222021234567890128")), "6222021234567890128");
    EXPECT_EQ(KLCmdManager::RESPON_GETPANPLAIN(hex("0102")), "");
    EXPECT_EQ(KLCmdManager::RESPON_GETPANCIPHER(hex("FF0F02ABCD")), "abcd");
    EXPECT_EQ(KLCmdManager::RESPON_GETPANCIPHER(hex("ABCD")), "");
}

TEST(KLCmdParserTest, Tracks) {
    const auto plain = KLCmdManager::RESPON_GETTRACKINFOPLAIN(
        join({asciiTlv("FF0B", "%B1^A^?"), asciiTlv("FF0C", "6222=2812"), asciiTlv("FF0D", "")}));
    EXPECT_FALSE(plain.isCipher);
    EXPECT_EQ(plain.track1, "%B1^A^?");
    EXPECT_EQ(plain.track2, "6222=2812");
    EXPECT_EQ(plain.track3, "");
    // Only track 2 is in this answer: its bytes become lower-case hex and track 1 is empty,
    // because the list itself was readable.
    const auto cipher = KLCmdManager::RESPON_GETTRACKINFOCIPHER(hex("FF2402ABCD"));
    EXPECT_TRUE(cipher.isCipher);
    EXPECT_EQ(cipher.track1, "");
    EXPECT_EQ(cipher.track2, "abcd");
    // isCipher is not set merely by calling the cipher parser: bytes that are no TLV list leave it
    // false and the tracks absent.
    const auto raw = KLCmdManager::RESPON_GETTRACKINFOCIPHER(hex("AB"));
    EXPECT_FALSE(raw.isCipher);
    EXPECT_FALSE(raw.track2.has_value());
    EXPECT_FALSE(KLCmdManager::RESPON_GETTRACKINFOPLAIN(hex("AB")).track1.has_value());
}

TEST(KLCmdParserTest, EmvSteps) {
    EXPECT_EQ(KLCmdManager::RESPONE_EMVSTART(hex("FF7101A0")).result, 0xA0);
    EXPECT_EQ(KLCmdManager::RESPONE_EMVSTART(hex("FF7100")).result, 0);  // zero length keeps the default
    EXPECT_FALSE(KLCmdManager::RESPONE_EMVSTART(hex("FF7101A0")).AIDArray.has_value());

    // The FF4B value is 0D, or 13, bytes long: 8 for the 9F06 item and 5 for the 4F item. Values
    // under either tag are collected in their order, and the result is read from FF71 after the
    // list.
    const auto select = KLCmdManager::RESPONE_EMVFINALSELECT(hex("FF4B0D 9F0605A000000333 4F03A00000 FF710101"));
    ASSERT_TRUE(select.AIDArray.has_value());
    EXPECT_EQ(*select.AIDArray, (std::vector<std::string>{"a000000333", "a00000"}));
    EXPECT_EQ(select.result, 1);

    // The type travels as decimal text ("12" gives 12) while the result is a binary byte. Text
    // that is no number gives 0, and a number above 255 keeps its low byte, so "300" gives 44.
    const auto progress = KLCmdManager::RESPON_EMVPROGRESS(
        join({asciiTlv("FF6C", "12"), asciiTlv("FF03", "6222"), asciiTlv("FF6D", "01"), hex("FF7101A0")}));
    EXPECT_EQ(progress.type, 12);
    EXPECT_EQ(progress.pan, "6222");
    EXPECT_EQ(progress.cardType, "01");
    EXPECT_EQ(progress.cardNum, "");
    EXPECT_EQ(progress.result, 0xA0);
    EXPECT_EQ(KLCmdManager::RESPON_EMVPROGRESS(asciiTlv("FF6C", "x1")).type, 0);
    EXPECT_EQ(KLCmdManager::RESPON_EMVPROGRESS(asciiTlv("FF6C", "300")).type, 300 & 0xFF);

    // The six bytes of FF56 are handed back untouched, with the leading 00 and the trailing 99,
    // although they are not a clean TLV list. Whoever reads the items must step over the first
    // byte.
    const auto online = KLCmdManager::RESPONE_EMVCONTINUE(hex("FF7101A0 FF5606 00 5F340101 99"));
    EXPECT_EQ(online.result, 0xA0);
    EXPECT_EQ(online.dol, hex("005F34010199"));
    const auto complete = KLCmdManager::RESPONE_EMVCOMPLETE(hex("FF710101"));
    EXPECT_EQ(complete.result, 1);
    EXPECT_FALSE(complete.dol.has_value());
}

TEST(KLCmdParserTest, ContactlessAndSignature) {
    // The result byte is taken as unsigned, so FD is 253 and not a negative number.
    EXPECT_EQ(KLCmdManager::RESPONE_QPBOCTRADE(hex("FF7101FD")).result, 0xFD);
    EXPECT_EQ(KLCmdManager::RESPONE_QPBOCTRADE(hex("")).result, 0);
    // The count is the hex text of its byte: 12 stays "12" and does not become "18".
    EXPECT_EQ(KLCmdManager::RESPONE_QPBOCRECORDNUMS(hex("FF770112")), "12");
    EXPECT_EQ(KLCmdManager::RESPONE_QPBOCRECORDNUMS(hex("12")), "");
    EXPECT_EQ(KLCmdManager::RESPONE_STARTUSERSINGNATURE(hex("FF3503000102")), "000102");
    EXPECT_EQ(KLCmdManager::RESPONE_STARTUSERSINGNATURE(hex("0001")), "");

    // The inner items take 6 and 5 bytes, which is the 0B in the FF74 header below. Time and date
    // are read from inside this record, while amount, card number and its sequence number come
    // from the items beside it.
    const Bytes inner = hex("9F2103030405 9A03260102");
    const auto read = KLCmdManager::RESPONE_QPBOCGETRECORD(
        join({hex("FF740B"), inner, hex("9F0206000000000100"), asciiTlv("FF03", "6222"), asciiTlv("5F34", "01")}));
    EXPECT_EQ(read.record, inner);
    EXPECT_EQ(read.time, "030405");
    EXPECT_EQ(read.date, "260102");
    EXPECT_EQ(read.amount, "000000000100");
    EXPECT_EQ(read.pan, "6222");
    EXPECT_EQ(read.panSn, "01");

    // A record that is no TLV list still fills the outer fields.
    const auto flat = KLCmdManager::RESPONE_QPBOCGETRECORD(join({hex("FF7402ABCD"), asciiTlv("FF03", "6222")}));
    // The record's bytes are kept as received even when they can't be split into items; only the
    // fields read from inside it stay empty.
    EXPECT_EQ(flat.record, hex("ABCD"));
    EXPECT_EQ(flat.time, "");
    EXPECT_EQ(flat.date, "");
    EXPECT_EQ(flat.pan, "6222");
    EXPECT_EQ(flat.amount, "");
    const auto raw = KLCmdManager::RESPONE_QPBOCGETRECORD(hex("AB"));
    EXPECT_FALSE(raw.record.has_value());
    EXPECT_FALSE(raw.pan.has_value());
}

// Text fields stay valid UTF-8 whatever bytes the reader sends.
TEST(KLCmdParserTest, TextFieldsOfForeignBytes) {
    // C3 opens a two-byte UTF-8 sequence that FF can't continue. The card number parser replaces
    // each of the two bytes with a question mark, while the progress parser drops the whole text;
    // C3 A9 is valid and passes as one letter.
    EXPECT_EQ(KLCmdManager::RESPON_GETPANPLAIN(hex("FF0302C3FF")), "??");
    EXPECT_EQ(KLCmdManager::RESPON_EMVPROGRESS(hex("FF0302C3FF")).pan, "");
    EXPECT_EQ(KLCmdManager::RESPON_EMVPROGRESS(hex("FF0302C3A9")).pan, "é");
}
