#pragma once
// The MD5 digest of RFC 1321, for the keys and check values that peers and stored names
// fix to it; never for secrets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace platform {

class MD5 {
public:
    using Digest = std::array<uint8_t, 16>;

    static Digest digest(const uint8_t* data, size_t size);
    static Digest digest(const Bytes& data) { return digest(data.data(), data.size()); }
    static Digest digest(std::string_view text) {
        return digest(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
};

}  // namespace platform
