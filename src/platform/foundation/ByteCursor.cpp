/*
 * Reads a byte span front to back, with take as the bounds check behind the fixed-width numbers,
 * copies, skips and sub-cursors. The first failed read sets a flag that makes later reads fail, so
 * a caller can read several fields and test ok once. The span is not owned: the input must outlive
 * the cursor and the views it hands out.
 */
#include "platform/foundation/ByteCursor.h"

namespace platform {

bool ByteCursor::fail() {
    failed_ = true;
    return false;
}

std::optional<uint8_t> ByteCursor::peek() const {
    if (failed_ || position_ >= bytes_.size()) return std::nullopt;
    return bytes_[position_];
}

std::optional<std::span<const uint8_t>> ByteCursor::take(size_t count) {
    // position_ never exceeds the size, so the subtraction cannot wrap, whereas position_ + count
    // could for a huge count.
    if (failed_ || count > bytes_.size() - position_) {
        fail();
        return std::nullopt;
    }
    auto view = bytes_.subspan(position_, count);
    position_ += count;
    return view;
}

std::optional<Bytes> ByteCursor::bytes(size_t count) {
    auto view = take(count);
    if (!view) return std::nullopt;
    return Bytes(view->begin(), view->end());
}

std::optional<ByteCursor> ByteCursor::sub(size_t count) {
    auto view = take(count);
    if (!view) return std::nullopt;
    // The new cursor has its own failed flag: running past its end leaves this one usable.
    return ByteCursor(*view);
}

bool ByteCursor::skip(size_t count) { return take(count).has_value(); }

std::span<const uint8_t> ByteCursor::rest() {
    if (failed_) return {};
    auto view = bytes_.subspan(position_);
    position_ = bytes_.size();
    return view;
}

std::optional<uint64_t> ByteCursor::uintBE(size_t width) {
    if (width == 0 || width > 8) {
        fail();
        return std::nullopt;
    }
    auto view = take(width);
    if (!view) return std::nullopt;
    uint64_t value = 0;
    // Bytes 01 02 give 0x01, then 0x0102.
    for (uint8_t byte : *view) value = (value << 8) | byte;
    return value;
}

std::optional<uint8_t> ByteCursor::u8() {
    auto value = uintBE(1);
    if (!value) return std::nullopt;
    return static_cast<uint8_t>(*value);
}

std::optional<uint16_t> ByteCursor::u16be() {
    auto value = uintBE(2);
    if (!value) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

std::optional<uint32_t> ByteCursor::u32be() {
    auto value = uintBE(4);
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<uint16_t> ByteCursor::u16le() {
    auto view = take(2);
    if (!view) return std::nullopt;
    return static_cast<uint16_t>((*view)[0] | ((*view)[1] << 8));
}

std::optional<uint32_t> ByteCursor::u32le() {
    auto view = take(4);
    if (!view) return std::nullopt;
    uint32_t value = 0;
    // Runs from the last byte down, as the highest comes last: 78 56 34 12 gives 0x12345678.
    for (size_t i = 4; i-- > 0;) value = (value << 8) | (*view)[i];
    return value;
}

}  // namespace platform
