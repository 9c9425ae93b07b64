/*
 * Forwards encryption, decryption, the MAC and the check value to TripleDes, and works out zero
 * padding and the clear PIN block here, without keeping any state between calls.
 */
#include "sim/reader/ReaderCrypto.h"

#include "sim/support/TripleDes.h"

namespace sim {

std::optional<platform::Bytes> ReaderCrypto::encrypt(const Bytes& key, const Bytes& data) { return TripleDes::encrypt(key, data); }

std::optional<platform::Bytes> ReaderCrypto::decrypt(const Bytes& key, const Bytes& data) { return TripleDes::decrypt(key, data); }

platform::Bytes ReaderCrypto::zeroPadded(const Bytes& data) {
    Bytes padded = data;
    // Whole blocks stay as they are: 8 bytes stay 8, 9 become 16, and empty data becomes one block
    // of 8.
    if (padded.empty() || padded.size() % 8 != 0) padded.resize((padded.size() / 8 + 1) * 8, 0x00);
    return padded;
}

std::optional<platform::Bytes> ReaderCrypto::mac(const Bytes& key, const Bytes& data) {
    return TripleDes::chainedMac(key, data);
}

std::optional<platform::Bytes> ReaderCrypto::checkValue(const Bytes& key) {
    return TripleDes::checkValue(key);
}

platform::Bytes ReaderCrypto::pinBlock(const std::string& pin, const Bytes& panBlock) {
    // PIN 1234 gives 041234FFFFFFFFFF once filled.
    std::string field = "0" + std::string(1, "0123456789ABCDEF"[pin.size() & 0x0F]) + pin;
    field.resize(16, 'F');
    Bytes block(8);
    for (size_t i = 0; i < 8; ++i) {
        const auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10); };
        block[i] = static_cast<uint8_t>((nibble(field[2 * i]) << 4) | nibble(field[2 * i + 1]));
        // A PAN block of another length than 8 is left out entirely.
        if (i < panBlock.size() && panBlock.size() == 8) block[i] ^= panBlock[i];
    }
    return block;
}

}  // namespace sim
