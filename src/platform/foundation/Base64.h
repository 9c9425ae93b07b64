#pragma once
// The one Base64 codec (RFC 4648 standard alphabet, "=" padding) under every layer that
// reads or writes Base64 text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace platform {

class Base64 {
public:
    // Four characters for every three bytes, the last group padded with "=".
    static std::string encode(const uint8_t* data, size_t size);
    static std::string encode(const Bytes& bytes) { return encode(bytes.data(), bytes.size()); }
    static std::string encode(std::string_view text) {
        return encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // Every character outside the alphabet is skipped ("=", line breaks, and every byte of
    // a non-ASCII character alike); two or three values left at the end give one or two
    // bytes, a single one gives none.
    static Bytes decodeSkippingOthers(std::string_view text);
    // Only the alphabet, blanks and line breaks, and "=" at the end; std::nullopt for any
    // other character or for a value after the padding. The empty text gives no bytes.
    [[nodiscard]] static std::optional<Bytes> decodeStrict(std::string_view text);
};

}  // namespace platform
