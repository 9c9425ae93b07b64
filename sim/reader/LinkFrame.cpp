/*
 * Turns a link frame into its bytes and back. encode writes the header, body, check byte and end
 * byte in order; decode reads them back through a cursor, stops at the first unsound field and
 * names the reason if asked. peekNumber reads the number alone, so a frame that decode refuses
 * still has one.
 */
#include "sim/reader/LinkFrame.h"

#include <algorithm>

#include "sim/support/SimCursor.h"

namespace sim {

using platform::Bytes;

namespace {

std::optional<LinkFrame> fail(LinkFrame::DecodeError reason, LinkFrame::DecodeError* error) {
    if (error) *error = reason;
    return std::nullopt;
}

}  // namespace

uint8_t LinkFrame::checkByte(const uint8_t* bytes, size_t count) {
    uint8_t check = 0;
    for (size_t i = 0; i < count; ++i) check ^= bytes[i];
    return check;
}

Bytes LinkFrame::encode() const {
    size_t length = std::min(body.size(), kMaxBody);
    Bytes frame;
    frame.reserve(length + kOverhead);
    frame.push_back(kStart);
    frame.push_back(type);
    frame.push_back(static_cast<uint8_t>(number >> 8));
    frame.push_back(static_cast<uint8_t>(number & 0xFF));
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length & 0xFF));
    frame.insert(frame.end(), body.begin(), body.begin() + static_cast<long>(length));
    // The start byte stays outside the check; an empty 'D' frame numbered 1 gives 44 ^ 00 ^ 01 ^
    // 00 ^ 00 = 45 hex.
    frame.push_back(checkByte(frame.data() + 1, frame.size() - 1));
    frame.push_back(kEnd);
    return frame;
}

std::optional<LinkFrame> LinkFrame::decode(const Bytes& raw, DecodeError* error) {
    if (error) *error = DecodeError::None;
    if (raw.size() < kOverhead) return fail(DecodeError::TooShort, error);
    SimCursor cursor(raw.data(), raw.size());
    if (cursor.u8() != kStart) return fail(DecodeError::BadStart, error);
    LinkFrame frame;
    frame.type = *cursor.u8();
    frame.number = *cursor.u16();
    uint16_t length = *cursor.u16();
    // Body, check byte and end byte must be exactly what is left, so surplus bytes are refused
    // too.
    if (cursor.remaining() != static_cast<size_t>(length) + 2) return fail(DecodeError::BadLength, error);
    frame.body = *cursor.bytes(length);
    (void)cursor.skip(1);  // the check byte, tested over the whole range below
    // With its own check byte in the range, a sound frame comes to zero.
    if (checkByte(raw.data() + 1, raw.size() - 2) != 0) return fail(DecodeError::BadCheck, error);
    if (cursor.u8() != kEnd) return fail(DecodeError::BadEnd, error);
    return frame;
}

std::optional<uint16_t> LinkFrame::peekNumber(const Bytes& raw) {
    SimCursor cursor(raw.data(), raw.size());
    if (!cursor.skip(2)) return std::nullopt;
    return cursor.u16();
}

}  // namespace sim
