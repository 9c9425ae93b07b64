// The emulated reader's documented algorithms on known answers, so that a payment host can
// recompute its MACs and PIN blocks, and its frame and TLV readers on tampered input.
#include <gtest/gtest.h>

#include "sim/reader/CommandFrame.h"
#include "sim/reader/ReaderCrypto.h"
#include "sim/reader/ReaderTlv.h"
#include "support/Hex.h"

using commandtest::hex;
using commandtest::hexOf;
using platform::Bytes;
using sim::ReaderCrypto;

// The key is 16 bytes and the data one 8-byte block. A 2-byte key or a 1-byte block gives no value
// at all; nothing is padded up to size here.
TEST(EmulatedReaderKeysTest, TripleDesKnownAnswer) {
    const Bytes key = hex("0123456789ABCDEFFEDCBA9876543210");
    EXPECT_EQ(hexOf(*ReaderCrypto::encrypt(key, hex("0123456789ABCDE7"))), "7F1D0A77826B8AFF");
    EXPECT_EQ(hexOf(*ReaderCrypto::decrypt(key, hex("7F1D0A77826B8AFF"))), "0123456789ABCDE7");
    EXPECT_FALSE(ReaderCrypto::encrypt(hex("0123"), hex("0123456789ABCDE7")).has_value());
    EXPECT_FALSE(ReaderCrypto::encrypt(key, hex("01")).has_value());
}

// The MAC is the CBC chain of the zero-padded input: recomputed here block by block.
TEST(EmulatedReaderKeysTest, MacIsTheLastBlockOfTheChain) {
    const Bytes key = hex("11223344556677888877665544332211");
    const Bytes data = hex("0102030405060708 090A");
    // The chain starts from zeros, so the first block is enciphered as it stands.
    Bytes first = *ReaderCrypto::encrypt(key, hex("0102030405060708"));
    const Bytes second = hex("090A000000000000");
    for (size_t i = 0; i < 8; ++i) first[i] ^= second[i];
    EXPECT_EQ(ReaderCrypto::mac(key, data), ReaderCrypto::encrypt(key, first));
    // Empty input still counts as one block of zeros, so even an empty message has a MAC.
    EXPECT_EQ(ReaderCrypto::mac(key, {}), ReaderCrypto::encrypt(key, Bytes(8, 0)));
    EXPECT_EQ(ReaderCrypto::checkValue(key)->size(), 4u);
}

// The first byte is the number of PIN digits, then come the digits two to a byte, then F up to 8
// bytes.
TEST(EmulatedReaderKeysTest, PinBlockLayout) {
    EXPECT_EQ(hexOf(ReaderCrypto::pinBlock("1234", Bytes(8, 0))), "041234FFFFFFFFFF");
    // The filled block 06123456FFFFFFFF is XORed with the PAN block: 34^12 = 26, 56^34 = 62, FF^56
    // = A9 and so on.
    EXPECT_EQ(hexOf(ReaderCrypto::pinBlock("123456", hex("0000123456789012"))), "06122662A9876FED");
    EXPECT_EQ(hexOf(ReaderCrypto::pinBlock("1234", hex("01"))), "041234FFFFFFFFFF");  // not 8 bytes: ignored
}

TEST(EmulatedReaderKeysTest, CommandFrameReaderRefusesTamperedLengths) {
    EXPECT_TRUE(sim::CommandFrame::parse(hex("FF000300000000")).has_value());
    const auto frame = sim::CommandFrame::parse(hex("FF8A0200 0003 010203 00"));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->body, hex("010203"));
    // Length 4 would swallow the closing 00, length 2 leaves a byte over, and FFFF runs past the
    // end. The fourth frame lacks its closing byte.
    for (const char* tampered : {"FF8A0200 0004 010203 00", "FF8A0200 0002 010203 00", "FF8A0200 FFFF 00",
                                 "FF000300 0000", ""}) {
        EXPECT_FALSE(sim::CommandFrame::parse(hex(tampered)).has_value()) << tampered;
    }
}

TEST(EmulatedReaderKeysTest, TlvReaderRefusesTamperedLists) {
    EXPECT_EQ(sim::ReaderTlv::parse(hex("FF0E0101 5A020102"))->size(), 2u);
    EXPECT_EQ(sim::ReaderTlv::parse(hex("FF128200 02 0102"))->at(0).value, hex("0102"));
    // In order: value too short, no length, a tag whose last byte still announces another, a
    // three-byte length form (refused although its value is complete), a cut length, and a
    // one-byte tag alone.
    for (const char* tampered : {"FF0E02 01", "FF0E", "FF8F8F", "FF0E83 000001 01", "FF0E8201", "5A"}) {
        EXPECT_FALSE(sim::ReaderTlv::parse(hex(tampered)).has_value()) << tampered;
    }
    // The map form turns a malformed list into an empty map, so its caller cannot tell the two
    // apart.
    EXPECT_TRUE(sim::ReaderTlv::parseMap(hex("FF0E02 01")).empty());
    // 300 is 012C, which needs the 82 form with two length bytes.
    EXPECT_EQ(hexOf(sim::ReaderTlv::encode("ff12", Bytes(300, 0))).substr(0, 10), "FF1282012C");
}
