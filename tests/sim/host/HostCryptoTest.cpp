// The host's key algorithms against the emulated reader's: what the reader MACs, PIN-blocks
// and enciphers, the host must check and clear.
#include "sim/host/HostCrypto.h"

#include <gtest/gtest.h>

#include "sim/reader/ReaderCrypto.h"

namespace {

using platform::Bytes;
using sim::HostCrypto;
using sim::ReaderCrypto;

// Sixteen bytes with two different halves, so mixing up the halves would change the results.
const Bytes kKey = *HostCrypto::fromHex("0123456789ABCDEFFEDCBA9876543210");

TEST(HostCryptoTest, MacAndCheckValueMatchTheReadersForEveryPaddingCase) {
    // The lengths fall on and around the 8-byte block: empty, partly filled, exactly full (8, 16)
    // and one byte over (17).
    for (size_t length : {0u, 1u, 7u, 8u, 13u, 16u, 17u}) {
        Bytes data(length);
        // The bytes all differ (5, 42, 79 and so on), so a misplaced one shows in the MAC.
        for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 37 + 5);
        EXPECT_EQ(HostCrypto::mac(kKey, data), ReaderCrypto::mac(kKey, data)) << length;
    }
    EXPECT_EQ(HostCrypto::checkValue(kKey), ReaderCrypto::checkValue(kKey));
    // Known answer: the classic single-DES test key doubled encrypts 8 zero bytes to
    // D5D44FF720683D0D.
    EXPECT_EQ(HostCrypto::checkValue(*HostCrypto::fromHex("0123456789ABCDEF0123456789ABCDEF")),
              HostCrypto::fromHex("D5D44FF7"));
}

TEST(HostCryptoTest, MessageMacIsTheMacOfCardBlockAndFoldedMD5) {
    const Bytes message = {'{', '}'};
    // MD5("{}") = 99914b932bd37a50b983c5e7c90ae93b, folded: byte i XOR byte i+8.
    EXPECT_EQ(HostCrypto::foldedMD5(message), HostCrypto::fromHex("20128E74E2D9936B"));
    Bytes input(8, 0x00);
    const Bytes folded = HostCrypto::foldedMD5(message);
    input.insert(input.end(), folded.begin(), folded.end());
    EXPECT_EQ(HostCrypto::messageMac(kKey, message, Bytes(8, 0x00)), ReaderCrypto::mac(kKey, input));
    // Without a card block only the 8 folded bytes are MAC'd, not 16 with a zero block in front.
    EXPECT_EQ(HostCrypto::messageMac(kKey, message, std::nullopt), ReaderCrypto::mac(kKey, folded));
}

TEST(HostCryptoTest, CardBlockIsTheLastSixteenCharactersLeftPadded) {
    // Of the 19 digits the leading 622 is dropped, and the other 16 pack two to a byte into 8
    // bytes.
    EXPECT_EQ(HostCrypto::cardBlock("6222021234567890128"), HostCrypto::fromHex("2021234567890128"));
    EXPECT_EQ(HostCrypto::cardBlock("1234"), HostCrypto::fromHex("0000000000001234"));
    EXPECT_EQ(HostCrypto::cardBlock(""), Bytes(8, 0x00));
    EXPECT_FALSE(HostCrypto::cardBlock("6222-0212"));
}

TEST(HostCryptoTest, ClearsThePinAndTracksTheReaderEnciphers) {
    const std::string pan = "6222021234567890128";
    const Bytes pinBlock = *ReaderCrypto::encrypt(kKey, ReaderCrypto::pinBlock("123456", *HostCrypto::cardBlock(pan)));
    EXPECT_EQ(HostCrypto::clearPin(kKey, pinBlock, pan), "123456");
    // Only the last digit differs, yet it is part of the card block the PIN was bound to, so no
    // PIN comes out.
    EXPECT_FALSE(HostCrypto::clearPin(kKey, pinBlock, "6222021234567890129")) << "another card's block";
    // Seven bytes are not a whole cipher block.
    EXPECT_FALSE(HostCrypto::clearPin(kKey, Bytes(7, 0x00), pan));

    const std::string track2 = pan + "=28121010000000000000";
    const Bytes enciphered = *ReaderCrypto::encrypt(kKey, ReaderCrypto::zeroPadded(Bytes(track2.begin(), track2.end())));
    // The track must come back without any zero bytes that padding to whole blocks added.
    EXPECT_EQ(HostCrypto::clearTrack(kKey, enciphered), track2);
}

}  // namespace
