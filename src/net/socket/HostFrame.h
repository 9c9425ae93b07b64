#pragma once
// The payment host's frame: a 2-byte big-endian length, then that many bytes of body.
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace pos {

class HostFrame {
public:
    static constexpr size_t kHeaderLength = 2;
    static constexpr size_t kMaxBodyLength = 0xFFFF;

    // The frame of a body; absent when the body is too long for the length field.
    static std::optional<platform::Bytes> encode(const platform::Bytes& body);
    // The body length a header announces; absent unless the header is exactly 2 bytes.
    static std::optional<size_t> bodyLength(const platform::Bytes& header);
};

}  // namespace pos
