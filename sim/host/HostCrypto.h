#pragma once
// The payment host's key algorithms: two-key 3DES (16-byte keys) in ECB, the CBC-MAC over
// zero-padded data, key check values, the folded MD5 the MAC is taken over, and the card
// block of the PIN and MAC inputs.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace sim {

class HostCrypto {
public:
    using Bytes = platform::Bytes;

    // ECB over whole 8-byte blocks; absent for a key that is not 16 bytes or data that is
    // not a multiple of 8 bytes.
    static std::optional<Bytes> encrypt(const Bytes& key, const Bytes& data);
    static std::optional<Bytes> decrypt(const Bytes& key, const Bytes& data);
    // CBC with a zero IV over the data padded with zero bytes to a multiple of 8 (one zero
    // block when empty); the last cipher block.
    static std::optional<Bytes> mac(const Bytes& key, const Bytes& data);
    // The first 4 bytes of the key's encryption of 8 zero bytes.
    static std::optional<Bytes> checkValue(const Bytes& key);
    // The MD5 digest folded to 8 bytes: byte i XOR byte i+8.
    static Bytes foldedMD5(const Bytes& data);
    // The message MAC: the MAC of the card block (when given) followed by the folded MD5.
    static std::optional<Bytes> messageMac(const Bytes& macKey, const Bytes& message, const std::optional<Bytes>& cardBlock);
    // The card number's last 16 characters, left-padded with '0', read as hexadecimal;
    // absent when it holds a character that is no hexadecimal digit.
    static std::optional<Bytes> cardBlock(std::string_view pan);
    // The PIN inside a format-0 PIN block encrypted under the PIN key (the card block of
    // the PAN XOR the PIN field); absent when the block does not decrypt to one.
    static std::optional<std::string> clearPin(const Bytes& pinKey, const Bytes& pinBlock, std::string_view pan);
    // Enciphered track or card-number text under the track key, its zero padding removed.
    static std::optional<std::string> clearTrack(const Bytes& trackKey, const Bytes& enciphered);
    static Bytes randomKey();
    static std::string hex(const Bytes& bytes);
    static std::optional<Bytes> fromHex(std::string_view text);
};

}  // namespace sim
