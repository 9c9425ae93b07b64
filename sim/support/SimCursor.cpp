/*
 * Turns a borrowed span of bytes into numbers and byte runs, front to back. The consuming reads go
 * through take, which alone moves the offset and sets the lasting failure flag. The underlying
 * bytes must outlive the cursor.
 */
#include "sim/support/SimCursor.h"

namespace sim {

std::optional<std::span<const uint8_t>> SimCursor::take(size_t count) {
    // The count is compared with what is left, not added to the offset, so a huge count cannot
    // overflow. With 2 of 10 bytes left, asking for 4 fails and leaves the offset at 8.
    if (failed_ || count > bytes_.size() - offset_) {
        failed_ = true;
        return std::nullopt;
    }
    std::span<const uint8_t> piece = bytes_.subspan(offset_, count);
    offset_ += count;
    return piece;
}

std::optional<uint32_t> SimCursor::number(size_t width) {
    auto piece = take(width);
    if (!piece) return std::nullopt;
    uint32_t value = 0;
    // Earlier bytes move up: 0x12 then 0x34 gives 0x1234. A width above 4 would push the first
    // bytes out.
    for (uint8_t byte : *piece) value = value << 8 | byte;
    return value;
}

std::optional<uint8_t> SimCursor::u8() {
    auto value = number(1);
    if (!value) return std::nullopt;
    return static_cast<uint8_t>(*value);
}

std::optional<uint16_t> SimCursor::u16() {
    auto value = number(2);
    if (!value) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

std::optional<uint32_t> SimCursor::u32() { return number(4); }

std::optional<uint8_t> SimCursor::peek() const {
    // Reaching the end gives nothing here but does not mark the cursor as failed.
    if (failed_ || offset_ == bytes_.size()) return std::nullopt;
    return bytes_[offset_];
}

std::optional<std::vector<uint8_t>> SimCursor::bytes(size_t count) {
    auto piece = take(count);
    if (!piece) return std::nullopt;
    return std::vector<uint8_t>(piece->begin(), piece->end());
}

std::optional<std::vector<uint8_t>> SimCursor::rest() {
    if (failed_) return std::nullopt;
    return bytes(bytes_.size() - offset_);
}

bool SimCursor::skip(size_t count) { return take(count).has_value(); }

}  // namespace sim
