#pragma once
// Builds outgoing bytes; a length field can be reserved first and filled in after its body.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/foundation/Bytes.h"

namespace platform {

class ByteWriter {
public:
    // A reserved length field: where it sits and how many bytes wide it is (1, 2 or 4).
    struct LengthField {
        size_t offset;
        size_t width;
    };

    void u8(uint8_t value) { bytes_.push_back(value); }
    void u16be(uint16_t value);
    void u16le(uint16_t value);
    void u32be(uint32_t value);
    void u32le(uint32_t value);
    void append(std::span<const uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

    // Reserves a big-endian length field of `width` bytes, written as zeros until filled.
    [[nodiscard]] LengthField reserveLength(size_t width);
    // Writes into the field the number of bytes written after it; fails, leaving the field
    // zero, when that number does not fit its width.
    [[nodiscard]] bool fillLength(LengthField field);

    [[nodiscard]] size_t size() const { return bytes_.size(); }
    [[nodiscard]] const Bytes& bytes() const { return bytes_; }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

}  // namespace platform
