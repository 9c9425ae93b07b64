/*
 * Thin layer over the 3DES and MD5 code that prepares what the host enciphers, deciphers and MACs.
 * Binary results come back as bytes, while hex and fromHex turn them into text and back; clearPin
 * leans on hex to examine the PIN field digit by digit. A failed cipher step or malformed text
 * travels up as an absent value.
 */
#include "sim/host/HostCrypto.h"

#include <openssl/rand.h>

#include "platform/foundation/MD5.h"

#include "sim/support/TripleDes.h"

namespace sim {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<platform::Bytes> HostCrypto::encrypt(const Bytes& key, const Bytes& data) { return TripleDes::encrypt(key, data); }

std::optional<platform::Bytes> HostCrypto::decrypt(const Bytes& key, const Bytes& data) { return TripleDes::decrypt(key, data); }

std::optional<platform::Bytes> HostCrypto::mac(const Bytes& key, const Bytes& data) {
    return TripleDes::chainedMac(key, data);
}

std::optional<platform::Bytes> HostCrypto::checkValue(const Bytes& key) {
    return TripleDes::checkValue(key);
}

platform::Bytes HostCrypto::foldedMD5(const Bytes& data) {
    const auto digest = platform::MD5::digest(data);
    Bytes folded(8);
    for (size_t i = 0; i < 8; ++i) folded[i] = digest[i] ^ digest[i + 8];
    return folded;
}

std::optional<platform::Bytes> HostCrypto::messageMac(const Bytes& macKey, const Bytes& message,
                                                      const std::optional<Bytes>& cardBlock) {
    // Without a card block the MAC covers the 8 folded bytes alone; with the 8-byte block from
    // cardBlock it covers 16, card block first.
    Bytes input = cardBlock.value_or(Bytes{});
    const Bytes folded = foldedMD5(message);
    input.insert(input.end(), folded.begin(), folded.end());
    return mac(macKey, input);
}

std::optional<platform::Bytes> HostCrypto::cardBlock(std::string_view pan) {
    std::string field(pan.size() > 16 ? pan.substr(pan.size() - 16) : pan);
    // Sixteen digits make exactly 8 bytes. A 19-digit number loses its first three, and a 13-digit
    // one gains three leading zeros.
    field.insert(0, 16 - field.size(), '0');
    return fromHex(field);
}

std::optional<std::string> HostCrypto::clearPin(const Bytes& pinKey, const Bytes& pinBlock, std::string_view pan) {
    const auto clear = decrypt(pinKey, pinBlock);
    const auto card = cardBlock(pan);
    if (!clear || clear->size() != 8 || !card) return std::nullopt;
    Bytes field(8);
    for (size_t i = 0; i < 8; ++i) field[i] = (*clear)[i] ^ (*card)[i];
    const std::string digits = hex(field);
    // The first digit must be 0 and the second gives the PIN's length in hexadecimal, so
    // 041234FFFFFFFFFF holds the four digits 1234 and then only F filler.
    const size_t length = static_cast<size_t>(hexDigit(digits[1]));
    if (digits[0] != '0' || length < 4 || length > 12) return std::nullopt;
    const std::string pin = digits.substr(2, length);
    if (pin.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // A wrong key or card number rarely leaves this filler intact, so the test catches blocks that
    // merely start like a PIN field.
    if (digits.find_first_not_of('F', 2 + length) != std::string::npos) return std::nullopt;
    return pin;
}

std::optional<std::string> HostCrypto::clearTrack(const Bytes& trackKey, const Bytes& enciphered) {
    const auto clear = decrypt(trackKey, enciphered);
    if (!clear) return std::nullopt;
    std::string text(clear->begin(), clear->end());
    // For text of zeros only, find_last_not_of returns npos, and npos + 1 wraps to 0, which
    // empties the string.
    text.erase(text.find_last_not_of('\0') + 1);
    return text;
}

platform::Bytes HostCrypto::randomKey() {
    Bytes key(16);
    RAND_bytes(key.data(), static_cast<int>(key.size()));
    return key;
}

std::string HostCrypto::hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::optional<platform::Bytes> HostCrypto::fromHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigit(text[i]);
        int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

}  // namespace sim
