/*
 * Appends numbers in either byte order to a growing buffer and patches length fields once their
 * bodies are written.
 */
#include "platform/foundation/ByteWriter.h"

namespace platform {

void ByteWriter::u16be(uint16_t value) {
    u8(static_cast<uint8_t>(value >> 8));
    u8(static_cast<uint8_t>(value));
}

void ByteWriter::u16le(uint16_t value) {
    u8(static_cast<uint8_t>(value));
    u8(static_cast<uint8_t>(value >> 8));
}

void ByteWriter::u32be(uint32_t value) {
    u16be(static_cast<uint16_t>(value >> 16));
    u16be(static_cast<uint16_t>(value));
}

void ByteWriter::u32le(uint32_t value) {
    u16le(static_cast<uint16_t>(value));
    u16le(static_cast<uint16_t>(value >> 16));
}

ByteWriter::LengthField ByteWriter::reserveLength(size_t width) {
    // An offset stays valid when the vector reallocates, which a pointer would not.
    LengthField field{bytes_.size(), width};
    bytes_.insert(bytes_.end(), width, 0);
    return field;
}

bool ByteWriter::fillLength(LengthField field) {
    if (field.width == 0 || field.width > 4 || field.offset + field.width > bytes_.size()) return false;
    // Everything after the field counts, so fill it before appending bytes outside its body:
    // offset 3, width 2 and size 10 give 5, stored as 00 05.
    uint64_t length = bytes_.size() - field.offset - field.width;
    if (field.width < 8 && length >> (8 * field.width) != 0) return false;
    for (size_t i = field.width; i-- > 0;) {
        bytes_[field.offset + i] = static_cast<uint8_t>(length);
        length >>= 8;
    }
    return true;
}

}  // namespace platform
