#pragma once
// Reads big-endian fields from a span of bytes for the test peers; a read past the end fails
// and every read after it fails too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

class SimCursor {
public:
    explicit SimCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    SimCursor(const uint8_t* bytes, size_t length) : bytes_(bytes, length) {}

    [[nodiscard]] std::optional<uint8_t> u8();
    [[nodiscard]] std::optional<uint16_t> u16();
    [[nodiscard]] std::optional<uint32_t> u32();
    // The next byte without moving past it.
    [[nodiscard]] std::optional<uint8_t> peek() const;
    [[nodiscard]] std::optional<std::vector<uint8_t>> bytes(size_t count);
    // Everything not read yet (possibly nothing); absent once the cursor has failed.
    [[nodiscard]] std::optional<std::vector<uint8_t>> rest();
    [[nodiscard]] bool skip(size_t count);

    // Bytes not read yet; 0 once the cursor has failed.
    size_t remaining() const { return failed_ ? 0 : bytes_.size() - offset_; }
    // Bytes read so far by successful reads.
    size_t offset() const { return offset_; }
    bool failed() const { return failed_; }
    // True when every byte was read and no read failed.
    bool atEnd() const { return !failed_ && offset_ == bytes_.size(); }

private:
    // The next `count` bytes, consumed; absent (and the cursor failed) when they are not all there.
    std::optional<std::span<const uint8_t>> take(size_t count);
    // A big-endian unsigned number of `width` bytes.
    std::optional<uint32_t> number(size_t width);

    std::span<const uint8_t> bytes_;
    size_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace sim
