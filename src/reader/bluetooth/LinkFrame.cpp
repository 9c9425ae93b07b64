/*
 * Builds link frames and takes complete ones apart. build and parseFull share one check rule:
 * CalcLRC runs from the type letter on and leaves out the start and end bytes. Run over the check
 * byte as well, it must give 0. typeOf and numberOf read the header without validating the frame,
 * so parseFull is what tells whether it is sound.
 */
#include "reader/bluetooth/LinkFrame.h"

#include <span>

#include "platform/foundation/ByteCursor.h"
#include "reader/bluetooth/ByteFunctions.h"

namespace pos {

using platform::Bytes;

Bytes LinkFrame::build(char type, uint16_t number, const Bytes* body) {
    const size_t length = body ? body->size() : 0;
    // A longer body would be cut to 16 bits in the length field and no longer match the bytes that
    // follow.
    if (length > 0xFFFF) return {};
    Bytes frame;
    frame.reserve(length + kOverhead);
    frame.push_back(kStart);
    frame.push_back(static_cast<uint8_t>(type));
    frame.push_back(static_cast<uint8_t>(number >> 8));
    frame.push_back(static_cast<uint8_t>(number & 0xFF));
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length & 0xFF));
    if (body) frame.insert(frame.end(), body->begin(), body->end());
    // The 5 counts type, number and length, so a 3-byte body has 8 bytes checked, starting at
    // index 1.
    frame.push_back(static_cast<uint8_t>(CalcLRC(frame.data() + 1, static_cast<int>(length + 5))));
    frame.push_back(kEnd);
    return frame;
}

// A positive answer to number 7 is 02 41 00 07 00 00 46 03, with check 41 ^ 07 = 46.
Bytes LinkFrame::buildRespond(bool positive, uint16_t number) {
    return build(positive ? kAck : kNak, number, nullptr);
}

std::optional<Bytes> LinkFrame::parseFull(const Bytes& frame, std::string* failure) {
    auto fail = [&](const char* reason) -> std::optional<Bytes> {
        if (failure) *failure = reason;
        return std::nullopt;
    };
    if (frame.size() < kOverhead) return fail("===parseFullData : pack length error!===");
    platform::ByteCursor cursor(frame);
    const bool opened = cursor.skip(4);  // start, type, number
    const auto bodyLength = cursor.u16be();
    auto body = bodyLength ? cursor.bytes(*bodyLength) : std::nullopt;
    // Reached with 8 bytes or more, so this fails when the length field claims too much: 10 bytes
    // with a stated body of 3 lack the last one. Surplus bytes after the end byte are ignored.
    if (!opened || !body || !cursor.skip(2)) return fail("===parseFullData : body length error!===");
    // The check covers type .. check byte: everything read but the start and end bytes.
    const auto covered = std::span(frame).subspan(1, cursor.position() - 2);
    if (CalcLRC(covered.data(), static_cast<int>(covered.size())) != 0)
        return fail("===parseFullData : CalcLRC Fail!===");
    return body;
}

char LinkFrame::typeOf(const Bytes& frame) {
    platform::ByteCursor cursor(frame);
    return cursor.skip(1) ? static_cast<char>(cursor.u8().value_or(0)) : 0;
}

uint16_t LinkFrame::numberOf(const Bytes& frame) {
    platform::ByteCursor cursor(frame);
    return cursor.skip(2) ? cursor.u16be().value_or(0) : 0;
}

}  // namespace pos
