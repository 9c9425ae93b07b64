#pragma once
// Reads outside bytes front to back: a read past the end fails and the cursor stays failed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/Bytes.h"

namespace platform {

class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    explicit ByteCursor(const Bytes& bytes) : bytes_(bytes.data(), bytes.size()) {}

    // False once any read ran past the end; every later read fails too.
    [[nodiscard]] bool ok() const { return !failed_; }
    [[nodiscard]] bool atEnd() const { return failed_ || position_ == bytes_.size(); }
    [[nodiscard]] size_t position() const { return position_; }
    [[nodiscard]] size_t remaining() const { return failed_ ? 0 : bytes_.size() - position_; }

    [[nodiscard]] std::optional<uint8_t> peek() const;
    [[nodiscard]] std::optional<uint8_t> u8();
    [[nodiscard]] std::optional<uint16_t> u16be();
    [[nodiscard]] std::optional<uint16_t> u16le();
    [[nodiscard]] std::optional<uint32_t> u32be();
    [[nodiscard]] std::optional<uint32_t> u32le();
    // A big-endian unsigned number of `width` bytes (1 to 8).
    [[nodiscard]] std::optional<uint64_t> uintBE(size_t width);

    // The next `count` bytes, as a view into the input or as a copy.
    [[nodiscard]] std::optional<std::span<const uint8_t>> take(size_t count);
    [[nodiscard]] std::optional<Bytes> bytes(size_t count);
    // A cursor over the next `count` bytes; this cursor moves past them.
    [[nodiscard]] std::optional<ByteCursor> sub(size_t count);
    [[nodiscard]] bool skip(size_t count);
    // Everything not read yet (empty once failed); the cursor ends at the end.
    std::span<const uint8_t> rest();

private:
    bool fail();

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    bool failed_ = false;
};

}  // namespace platform
