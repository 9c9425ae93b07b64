/*
 * Wraps a body for the compact link and unwraps it again: build appends the exclusive or of the
 * bytes before it, so parseFull can fold the check byte in with the rest and expect 0.
 */
#include "reader/bluetooth/CompactLinkFrame.h"

#include <span>

#include "platform/foundation/ByteCursor.h"

namespace pos {

using platform::Bytes;

Bytes CompactLinkFrame::build(uint16_t number, const Bytes* body) {
    const size_t length = body ? body->size() : 0;
    if (length > 0xFFFF) return {};
    Bytes frame;
    frame.reserve(length + kOverhead);
    frame.push_back(kStart);
    frame.push_back(static_cast<uint8_t>(number >> 8));
    frame.push_back(static_cast<uint8_t>(number));
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length));
    if (body) frame.insert(frame.end(), body->begin(), body->end());
    frame.push_back(kEnd);
    // Number 1 with body 05 gives 02 00 01 00 01 05 03, whose exclusive or is 04, the check byte
    // appended.
    uint8_t check = 0;
    for (uint8_t byte : frame) check ^= byte;
    frame.push_back(check);
    return frame;
}

std::optional<Bytes> CompactLinkFrame::parseFull(const Bytes& frame) {
    platform::ByteCursor cursor(frame);
    const bool opened = cursor.skip(3);  // start, number
    const auto length = cursor.u16be();
    auto body = length ? cursor.bytes(*length) : std::nullopt;
    if (!opened || !body || !cursor.skip(2)) return std::nullopt;  // end byte, check byte
    uint8_t check = 0;
    // The span ends where the cursor stands, so bytes after the check byte do not affect the
    // result.
    for (uint8_t byte : std::span(frame).first(cursor.position())) check ^= byte;
    if (check != 0) return std::nullopt;
    return body;
}

}  // namespace pos
