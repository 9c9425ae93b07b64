// Golden frames of every command builder, and the frames the queue builds from the queued
// arguments of each reader operation (clamps and byte cuts included).
#include <gtest/gtest.h>

#include <functional>

#include "reader/command/KLCmdManager.h"
#include "support/Hex.h"

using commandtest::hex;
using commandtest::hexOf;
using pos::KLCmdManager;
using platform::Bytes;

namespace {

// One row of the table: a builder call and the bytes it must give. The call gets its manager
// passed in, so a row holds no state of its own and the test decides how long a manager lives.
struct Golden {
    const char* name;
    std::function<KLCmdManager::Frame(KLCmdManager&)> build;
    const char* frame;  // nullptr: no bytes to send
};

// Sets every field that the full AID row expects as an item, thirteen in all. The hex texts are
// sent as bytes and the numbers as one byte each, so randomPerMax 99 becomes 63 and randomPer 20
// becomes 14. Changing a value here changes that golden frame, and a longer or shorter one changes
// its length 0054 too.
pos::KLC_AID fullAid() {
    pos::KLC_AID aid;
    aid.aidType = 1;
    aid.aidVersion = "0001";
    aid.aid = "A000000333010101";
    aid.asi = 1;
    aid.appVer = "0030";
    aid.TACDefault = "D84000A800";
    aid.TACOnline = "D84004F800";
    aid.TACDenial = "0010000000";
    aid.floorLmt = "00000000";
    aid.randomLmt = "00000000";
    aid.randomPerMax = 99;
    aid.randomPer = 20;
    // Unlike the other hex texts, this one travels as its characters: 9F3704 becomes the six bytes
    // 39 46 33 37 30 34 under FF66, not three bytes.
    aid.DDOL = "9F3704";
    return aid;
}

// Shared by the rows that set and delete a CA key. Setting sends all eight fields, in an order
// that is not that of the tags: the expiry date FF5B goes before the modulus FF58. The reader-side
// list must therefore be compared in the order shown, not sorted.
pos::KLC_PublickKey caKey() {
    pos::KLC_PublickKey key;
    key.pubKeyType = 0;
    key.pubKeyIndex = 8;
    key.rid = "A000000333";
    key.expireDate = "20301231";
    key.mod = "C0FFEE";
    key.exp = "03";
    key.hash = "ABCD";
    key.publicVersion = "0001";
    return key;
}

// Builds the record for both the contact and the contactless start. The code ends up in the last
// header byte and the flag in item FF49, so code 6 with flag 0 gives FF811006 and FF490100. A text
// passed as nullopt leaves its item out, while the amount "0" is present and is sent as twelve
// zero digits.
pos::KLC_EMVTradeInfo trade(int code, int flag, std::optional<std::string> amount, std::optional<std::string> other,
                            std::optional<std::string> date, std::optional<std::string> time) {
    pos::KLC_EMVTradeInfo info;
    info.code = code;
    info.flag = flag;
    info.amount = std::move(amount);
    info.otherAmount = std::move(other);
    info.date = std::move(date);
    info.time = std::move(time);
    return info;
}

// The import key row sends this as a raw body: the two bytes 01 00, then the 16 key bytes, with no
// tags, which makes the length 18 or 0012. The first number of that row's record goes into the
// header instead.
const Bytes kKey = hex("0102030405060708090A0B0C0D0E0F10");

// Spaces in a frame only mark its parts: four header bytes, a two-byte body length, the body and a
// closing 00. In the row "wait for card" the body is 4 + 9 + 4 = 17 bytes, hence 0011; without an
// amount the nine bytes of item 9F02 go and 0008 is left. Numbers sent as one byte keep their low
// eight bits, so display control 0x105 puts 05 in the header. The firmware update and the own
// commands do not follow this layout.
const Golden kGolden[] = {
    {"reset", [](KLCmdManager& m) { return m.CMD_RESETDEVICE(); }, "FF000000 0000 00"},
    {"get date and time", [](KLCmdManager& m) { return m.CMD_GETDATETIME(); }, "FF000300 0000 00"},
    {"set date and time", [](KLCmdManager& m) { return m.CMD_SETDATETIME("20150102030405"); },
     "FF000301 000E 3230313530313032303330343035 00"},
    {"set date and time absent", [](KLCmdManager& m) { return m.CMD_SETDATETIME(std::nullopt); }, "FF000301 0000 00"},
    {"device information", [](KLCmdManager& m) { return m.CMD_GETDEVICEINFO(); }, "FF000400 0000 00"},
    {"terminal information, terminal number only",
     [](KLCmdManager& m) {
         // Fields left unset send no item. The number goes out as its characters, 31 to 38, not as
         // packed digits.
         pos::KLC_TerminalInfo info;
         info.terminalNO = "12345678";
         return m.CMD_SETTERMINALINFO(info);
     },
     "FF000400 000B FF5308 3132333435363738 00"},
    {"terminal information, all three with a Chinese name",
     [](KLCmdManager& m) {
         // The name is converted from UTF-8 to GB18030 before its length is taken, so two
         // characters give four bytes, C9CC and BBA7. A length taken from the source text would be
         // 6.
         return m.CMD_SETTERMINALINFO({std::string("123"), std::string("商户"), std::string("T1")});
     },
     "FF000400 0012 FF5103313233 FF5204C9CCBBA7 FF53025431 00"},
    {"connection test", [](KLCmdManager& m) { return m.CMD_CONNECTTEST(); }, "FF000600 0000 00"},
    {"wait for card", [](KLCmdManager& m) { return m.CMD_WAITINGCARD(0x32, 3, std::string("100")); },
     "FF010100 0011 FF060132 9F0206000000000100 FF4E0103 00"},
    {"wait for card without amount", [](KLCmdManager& m) { return m.CMD_WAITINGCARD(0x32, 7, std::nullopt); },
     "FF010100 0008 FF060132 FF4E0107 00"},
    {"display control", [](KLCmdManager& m) { return m.CMD_DISPLAYCONTROL(0x105); }, "FF040005 0000 00"},
    {"text at row and column", [](KLCmdManager& m) { return m.CMD_SHOWTEXTROWCOL("OK", 1, 2, 50, 1); },
     "FF050000 000F FF1304 01024F4B FF160132 FF170101 00"},
    {"formatted text", [](KLCmdManager& m) { return m.CMD_SHOWTEXTFORMAT("OK", 3, 10, 0); },
     "FF050001 0010 FF1505 0103024F4B FF16010A FF170100 00"},
    {"formatted text on a row", [](KLCmdManager& m) { return m.CMD_SHOWTEXTROW("OK", 2, 1, 10, 1); },
     "FF050002 0012 FF1507 1B020201024F4B FF16010A FF170101 00"},
    {"buzzer", [](KLCmdManager& m) { return m.CMD_BUZZER(); }, "FF0A0000 0000 00"},
    {"battery", [](KLCmdManager& m) { return m.CMD_QUERYBATTERY(); }, "FF0A0200 0000 00"},
    {"import key",
     [](KLCmdManager& m) { return m.CMD_IMPORTKEY({3, 1, 0, kKey}); },
     "FF8A0103 0012 0100 0102030405060708090A0B0C0D0E0F10 00"},
    {"MAC with an empty PAN block",
     [](KLCmdManager& m) {
         // An empty PAN block is treated like an absent one here: no FF19 item is sent. The unset
         // random leaves out FF40, while the unset index still goes out as FF430100.
         pos::KLC_CalculateMAC mac;
         mac.code = 1;
         mac.panBlock = Bytes{};
         mac.data = hex("1122334455667788");
         return m.CMD_CALCULATEMAC(mac);
     },
     "FF8A0200 0013 FF10081122334455667788 FF1C0101 FF430100 00"},
    {"MAC with PAN block and random",
     [](KLCmdManager& m) {
         // With everything set the PAN block comes first, then data, random, code and index,
         // whatever order the fields are assigned in.
         pos::KLC_CalculateMAC mac;
         mac.code = 1;
         mac.index = 2;
         mac.panBlock = hex("0000123456789012");
         mac.data = hex("11");
         mac.random = hex("AB");
         return m.CMD_CALCULATEMAC(mac);
     },
     "FF8A0200 001B FF19080000123456789012 FF100111 FF4001AB FF1C0101 FF430102 00"},
    {"PIN with an empty but present PAN block",
     [](KLCmdManager& m) {
         // The opposite of the MAC command: a PAN block that is present but empty is sent as
         // FF1800. The two rules must not be merged into one helper. The amount also has another
         // tag here, FF04 instead of 9F02, with the same twelve digits.
         pos::KLC_InputPIN pin;
         pin.code = 1;
         pin.panBlock = Bytes{};
         pin.amount = "100";
         pin.timeout = 50;
         return m.CMD_GETPIN(pin);
     },
     "FF8A0300 0018 FF1800 FF0406000000000100 FF1C0101 FF420100 FF050132 00"},
    {"plain tracks leave the key index out",
     [](KLCmdManager& m) {
         // The index is set on purpose, to show that it does not reach the frame as long as
         // isCipher is false.
         pos::KLC_TrackInfo track;
         track.code = 1;
         track.index = 5;
         track.timeout = 50;
         track.flage = 7;
         return m.CMD_GETTRACKINFO(track);
     },
     "FF8A0400 000C FF1C0101 FF060132 FF1B0107 00"},
    {"enciphered tracks",
     [](KLCmdManager& m) {
         // isCipher changes two things: the last header byte becomes 01, and the random FF40 and
         // the key index FF44 join the body between the code and the timeout.
         pos::KLC_TrackInfo track;
         track.isCipher = true;
         track.code = 1;
         track.random = hex("0A0B");
         track.index = 5;
         track.timeout = 50;
         track.flage = 7;
         return m.CMD_GETTRACKINFO(track);
     },
     "FF8A0401 0015 FF1C0101 FF40020A0B FF440105 FF060132 FF1B0107 00"},
    {"card number", [](KLCmdManager& m) { return m.CMD_GETPAN(false, 1, Bytes{}, 0); },
     "FF8A0500 000B FF1C0101 FF4000 FF1A0100 00"},
    {"enciphered card number without random", [](KLCmdManager& m) { return m.CMD_GETPAN(true, 0x101, std::nullopt, 1); },
     "FF8A0501 0008 FF1C0101 FF1A0101 00"},
    {"master key", [](KLCmdManager& m) { return m.CMD_QUERYMASTERKEY(); }, "FF8B0000 0000 00"},
    {"terminal authentication", [](KLCmdManager& m) { return m.CMD_GETTERMINALAUTH(); }, "FF8B0100 0000 00"},
    {"server authentication", [](KLCmdManager& m) { return m.CMD_DISPATCHSERVERAUTH(hex("AABBCC")); },
     "FF8B0200 0003 AABBCC 00"},
    {"key update request", [](KLCmdManager& m) { return m.CMD_GETUPDATEKEYINFO(); }, "FF8B0300 0000 00"},
    {"master key update", [](KLCmdManager& m) { return m.CMD_UPDATEMASTERKEY(hex("0102")); }, "FF8B0400 0002 0102 00"},
    {"firmware update", [](KLCmdManager& m) { return m.CMD_ENTERFIRMWAREUPDATE(); }, "F6000753 44DD5AA5 00FFCA03"},
    {"new AID sends only the four always-present items", [](KLCmdManager& m) { return m.CMD_SETAID({}); },
     "FF810000 0010 FF5C0100 FF5D0100 FF640100 FF650100 00"},
    {"full AID", [](KLCmdManager& m) { return m.CMD_SETAID(fullAid()); },
     "FF810000 0054 FF5C0101 FF69020001 9F0608A000000333010101 FF5D0101 9F09020030 FF6005D84000A800 "
     "FF6105D84004F800 FF62050010000000 9F1B0400000000 FF630400000000 FF640163 FF650114 FF6606394633373034 00"},
    {"clear AIDs", [](KLCmdManager& m) { return m.CMD_CLEARAIDS(2); }, "FF810100 0004 FF5C0102 00"},
    {"CA key", [](KLCmdManager& m) { return m.CMD_SETPUBKEY(caKey()); },
     "FF810200 002B FF570100 FF590108 FF5A05A000000333 FF5B0420301231 FF5803C0FFEE FF680103 FF6702ABCD "
     "FF6A020001 00"},
    {"delete CA key", [](KLCmdManager& m) {
         // Only type, index and rid identify the key to delete, so the other five fields of the
         // record stay out of the body. The type is changed to 1 to tell it from the 00 that the
         // set command sends.
         auto key = caKey();
         key.pubKeyType = 1;
         return m.CMD_CLEARPUBKEY(key);
     },
     "FF810300 0010 FF570101 FF590108 FF5A05A000000333 00"},
    {"clear CA keys", [](KLCmdManager& m) { return m.CMD_CLEARPUBKEYList(0); }, "FF810400 0004 FF570100 00"},
    {"DOL of kind 0", [](KLCmdManager& m) { return m.CMD_SETDOL(0, {"9F26", "9F27"}); }, "FF810700 0008 FF5605029F269F27 00"},
    {"DOL of kind 1", [](KLCmdManager& m) { return m.CMD_SETDOL(1, {"9F26"}); }, "FF810700 000A FF550101 FF5603019F26 00"},
    {"delete AID", [](KLCmdManager& m) { return m.CMD_DELETEAID(std::string("A000000333010101")); },
     "FF810900 000B 9F0608A000000333010101 00"},
    {"EMV start",
     [](KLCmdManager& m) { return m.CMD_EMVSTART(trade(6, 0, "100", "0", "260102", "030405")); },
     "FF811006 0024 FF490100 9C0100 9F0206000000000100 9F0306000000000000 9A03260102 9F2103030405 00"},
    {"EMV final selection", [](KLCmdManager& m) { return m.CMD_EMVFINALSELECT(std::string("A0000003330101")); },
     "FF811100 000A 9F0607A0000003330101 00"},
    {"EMV progress", [](KLCmdManager& m) { return m.CMD_EMVPROGRESS(); }, "FF811200 0000 00"},
    {"EMV continue", [](KLCmdManager& m) { return m.CMD_EMVCONTINUE(1, std::nullopt); }, "FF811300 0004 FF6F0101 00"},
    {"EMV continue with offline PIN", [](KLCmdManager& m) { return m.CMD_EMVCONTINUE(1, std::string("1234")); },
     "FF811300 0009 FF6F0101 FF70021234 00"},
    {"EMV completion leaves out empty texts",
     [](KLCmdManager& m) {
         // The response code and the others are hex texts sent as bytes, 3030 as two of them. The
         // empty cardIden must vanish altogether: a zero-length item would change both the body
         // and its length 0014.
         pos::KLC_EMVTradeComplete complete;
         complete.responseCode = "3030";
         complete.authCode = "313233343536";
         complete.cardIden = "";
         complete.script72 = "860401020304";
         return m.CMD_EMVCOMPLETE(1, complete);
     },
     "FF811401 0014 8A023030 8906313233343536 7206860401020304 00"},
    {"EMV completion of a new record", [](KLCmdManager& m) { return m.CMD_EMVCOMPLETE(1, {}); }, "FF811401 0000 00"},
    {"EMV end", [](KLCmdManager& m) { return m.CMD_EMVEND(); }, "FF811500 0000 00"},
    {"contactless start",
     [](KLCmdManager& m) { return m.CMD_QPBOCSTART(trade(0, 1, "1", std::nullopt, std::nullopt, std::nullopt)); },
     "FF812000 0010 FF490101 9C0100 9F0206000000000001 00"},
    {"read stored record", [](KLCmdManager& m) { return m.CMD_QPBOCREADRECORD(3); }, "FF812103 0000 00"},
    {"delete stored record", [](KLCmdManager& m) { return m.CMD_QPBOCDELONERECORD(1); }, "FF812201 0000 00"},
    {"stored record count", [](KLCmdManager& m) { return m.CMD_QPBOCGETRECORDNUMS(); }, "FF812300 0000 00"},
    {"clear stored records", [](KLCmdManager& m) { return m.CMD_QPBOCCLEARALLRECORD(); }, "FF812400 0000 00"},
    {"signature", [](KLCmdManager& m) { return m.CMD_USERSIGNATURE(30, std::string()); }, "FF110000 0004 FF06011E 00"},
    {"signature with special code", [](KLCmdManager& m) { return m.CMD_USERSIGNATURE(30, std::string("0102")); },
     "FF110000 0009 FF06011E FF34020102 00"},
    {"print one line",
     [](KLCmdManager& m) { return m.CMD_PRINTTEXT(1, {{0, 1, 0, 0, std::string("OK")}}); },
     "FF0B0300 0011 FF110101 FF120A 1B04 00000100 0002 4F4B 00"},
    {"print skips empty lines and sends type 2 as bytes",
     [](KLCmdManager& m) {
         // The first line is empty and adds nothing, not even its 1B04 prefix. In the second, 1b40
         // is read as hex because the third number is 2, giving two bytes and the length 0002.
         // That third number is sent ahead of the second one, as 0002 0000 here against 0000 0100
         // in the row before.
         return m.CMD_PRINTTEXT(2, {{0, 0, 0, 0, std::string()}, {0, 0, 2, 0, std::string("1b40")}});
     },
     "FF0B0300 0011 FF110102 FF120A 1B04 00020000 0002 1B40 00"},
    {"print nothing printable", [](KLCmdManager& m) { return m.CMD_PRINTTEXT(1, {}); }, "FF0B0300 0007 FF110101 FF1200 00"},
    {"own command", [](KLCmdManager& m) { return m.CMD_SELFDEFINE("FF000300", ""); }, "FF000300"},
    {"own command of odd length", [](KLCmdManager& m) { return m.CMD_SELFDEFINE("FF0003", "0"); }, nullptr},
};

}  // namespace

TEST(KLCmdBuilderTest, GoldenFrames) {
    for (const auto& golden : kGolden) {
        // A new manager for each row, so that no row depends on the ones before it. Reuse has its
        // own test below.
        KLCmdManager manager;
        const auto frame = golden.build(manager);
        // This row must end here: its frame is a null pointer, which hex could not be given below.
        if (golden.frame == nullptr) {
            EXPECT_FALSE(frame.has_value()) << golden.name;
            continue;
        }
        // An assertion, since the next line dereferences the frame. It ends the whole test, so the
        // rows after a missing frame are not checked in that run.
        ASSERT_TRUE(frame.has_value()) << golden.name;
        // The expected text passes through hex and back to lose its spaces before the two are
        // compared.
        EXPECT_EQ(hexOf(*frame), hexOf(hex(golden.frame))) << golden.name;
    }
}

// One manager builds commands one after another: nothing of an earlier one survives.
TEST(KLCmdBuilderTest, ReusedManagerStartsEachFrameAfresh) {
    KLCmdManager manager;
    // The longest item list comes first, so that anything left behind would show up as a wrong
    // length or body in the short frames that follow.
    ASSERT_TRUE(manager.CMD_SETAID(fullAid()).has_value());
    EXPECT_EQ(hexOf(*manager.CMD_GETDATETIME()), "FF000300000000");
    EXPECT_EQ(hexOf(*manager.CMD_QPBOCREADRECORD(3)), "FF812103000000");
    // The mark for an item body must go as well, or a command without items would still be taken
    // for one that has them.
    EXPECT_FALSE(manager.package().isToTLV());
}

// A display text travels with its length in one byte: a longer text cannot be framed.
TEST(KLCmdBuilderTest, DisplayTextOver255BytesIsNotFramed) {
    KLCmdManager manager;
    // 255 is FF, the largest length one byte can hold; 256 would wrap to 00 and the text would be
    // read as empty.
    EXPECT_TRUE(manager.CMD_SHOWTEXTFORMAT(std::string(255, 'A'), 0, 10, 0).has_value());
    EXPECT_FALSE(manager.CMD_SHOWTEXTFORMAT(std::string(256, 'A'), 0, 10, 0).has_value());
    std::string chinese;
    for (int i = 0; i < 128; ++i) chinese += "中";  // two bytes each in GB18030
    EXPECT_FALSE(manager.CMD_SHOWTEXTROW(chinese, 1, 0, 10, 0).has_value());
    // The cut is at 127 characters of three UTF-8 bytes each. They are 381 bytes in the source but
    // 254 in GB18030, and it is the converted length that has to fit.
    EXPECT_TRUE(manager.CMD_SHOWTEXTROW(chinese.substr(0, 127 * 3), 1, 0, 10, 0).has_value());
}

// An odd hex text still sends its item, empty.
TEST(KLCmdBuilderTest, OddHexTextSendsAnEmptyItem) {
    KLCmdManager manager;
    // Three digits make no whole bytes, so the item keeps its tag with length 00 and the body is 3
    // bytes long.
    EXPECT_EQ(hexOf(*manager.CMD_DELETEAID(std::string("A00"))), "FF8109000003" "9F0600" "00");
}

// An amount that is not 1 to 12 digits of cents goes out as an empty item, never as some
// other amount.
TEST(KLCmdBuilderTest, AmountThatIsNoAmountSendsAnEmptyItem) {
    const std::string emptyAmountFrame = "FF010100000B" "FF060132" "9F0200" "FF4E0103" "00";
    // The last one has 13 digits, one more than the item can hold. The empty text belongs here
    // too: it sends 9F0200, whereas an absent amount sends no item.
    for (const char* amount : {"-5", "1e3", "1,000", "12.5", " 100", "", "1234567890123"}) {
        KLCmdManager manager;
        EXPECT_EQ(hexOf(*manager.CMD_WAITINGCARD(0x32, 3, std::string(amount))), emptyAmountFrame) << amount;
    }
}

TEST(KLCmdBuilderTest, DisplayLayoutFragments) {
    const Bytes text = hex("4F4B");
    // The text is preceded by its length 02, and that by a part of varying size: 02 01 02 for the
    // argument 3, a single 00 for the argument 0.
    EXPECT_EQ(hexOf(KLCmdManager::CMD_SHOWTEXTROWCOL_Format_Build(text, 2, 3)), "020102024F4B");
    EXPECT_EQ(hexOf(KLCmdManager::CMD_SHOWTEXTROWCOL_Format_Build(text, 2, 0)), "00024F4B");
    // The row layout is appended to the bytes passed in, so AA stays in front. After 1B02 come the
    // last two arguments, 01 and 02, then the text length and the text.
    EXPECT_EQ(hexOf(KLCmdManager::CMD_SHOWTEXTROWCOL_RowFormat_Build(hex("AA"), text, 2, 1, 2)), "AA1B020102024F4B");
}
