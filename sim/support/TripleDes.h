#pragma once
// Two-key triple DES in ECB mode without padding, as the emulated reader and the payment host
// both use it for keys, PIN blocks, tracks and MACs.
#include <optional>

#include "platform/foundation/Bytes.h"

namespace sim {

class TripleDes {
public:
    // Nothing unless the key is 16 bytes and the data a whole number of 8-byte blocks.
    static std::optional<platform::Bytes> encrypt(const platform::Bytes& key, const platform::Bytes& data);
    static std::optional<platform::Bytes> decrypt(const platform::Bytes& key, const platform::Bytes& data);
    // The chained MAC: the data zero-padded to whole blocks (an empty text to one block), each
    // block XORed into the running value and encrypted.
    static std::optional<platform::Bytes> chainedMac(const platform::Bytes& key, const platform::Bytes& data);
    // The first 4 bytes of a zero block encrypted with the key.
    static std::optional<platform::Bytes> checkValue(const platform::Bytes& key);
};

}  // namespace sim
