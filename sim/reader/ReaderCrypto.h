#pragma once
// The emulated reader's key algorithms: two-key 3DES (16-byte keys) in ECB, the CBC-MAC
// over zero-padded data, key check values and the format-0 PIN block.
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace sim {

class ReaderCrypto {
public:
    using Bytes = platform::Bytes;

    // ECB over whole 8-byte blocks; std::nullopt for a key that is not 16 bytes or data
    // that is not a multiple of 8 bytes.
    static std::optional<Bytes> encrypt(const Bytes& key, const Bytes& data);
    static std::optional<Bytes> decrypt(const Bytes& key, const Bytes& data);
    // The data padded with zero bytes to a multiple of 8 (one zero block when empty).
    static Bytes zeroPadded(const Bytes& data);
    // CBC with a zero IV over the zero-padded data; the last cipher block (8 bytes).
    static std::optional<Bytes> mac(const Bytes& key, const Bytes& data);
    // The first 4 bytes of the key's encryption of 8 zero bytes.
    static std::optional<Bytes> checkValue(const Bytes& key);
    // The clear format-0 PIN field (0, length, digits, F fill) XOR the 8-byte PAN block.
    static Bytes pinBlock(const std::string& pin, const Bytes& panBlock);
};

}  // namespace sim
