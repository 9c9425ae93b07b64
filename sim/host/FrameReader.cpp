/*
 * Splits a length-prefixed byte stream into bodies. Fed bytes gather in one buffer and a cursor
 * marks how far bodies were taken; call next() after each feed until it returns nothing, since one
 * piece can complete several frames.
 */
#include "sim/host/FrameReader.h"

#include "sim/support/SimCursor.h"

namespace sim {

void FrameReader::feed(const uint8_t* bytes, size_t length) {
    if (refused_) return;
    // Consumed bytes go before new ones come, so the buffer never holds more than the
    // unfinished frame and this piece.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(cursor_));
    cursor_ = 0;
    buffer_.insert(buffer_.end(), bytes, bytes + length);
}

std::optional<FrameReader::Bytes> FrameReader::next() {
    SimCursor held(buffer_.data() + cursor_, buffer_.size() - cursor_);
    auto length = held.u16();
    if (!length) return std::nullopt;
    if (*length > maxBodyLength_) {
        refused_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
        cursor_ = 0;
        return std::nullopt;
    }
    auto body = held.bytes(*length);
    // The cursor has not moved yet, so a half-arrived frame is read again from its length once
    // more bytes come.
    if (!body) return std::nullopt;
    cursor_ += held.offset();
    if (cursor_ == buffer_.size()) {
        buffer_.clear();
        cursor_ = 0;
    }
    return body;
}

std::optional<FrameReader::Bytes> FrameReader::frame(const Bytes& body) {
    if (body.size() > 0xFFFF) return std::nullopt;
    Bytes out;
    out.reserve(body.size() + 2);
    out.push_back(static_cast<uint8_t>(body.size() >> 8));
    out.push_back(static_cast<uint8_t>(body.size() & 0xFF));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace sim
