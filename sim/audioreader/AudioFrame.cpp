/*
 * Builds and reads the frames that carry messages over the audio jack. A long message is cut into
 * numbered pieces by buildMessage, which uses build for the bytes and checksum for the check byte.
 * In the other direction parse verifies just the layout; the caller must judge the LRC, since a
 * last frame's may cover data from earlier frames.
 */
#include "sim/audioreader/AudioFrame.h"

#include <algorithm>

#include "sim/support/SimCursor.h"

namespace sim {

namespace {

// Callers discard the false result and return nullopt after the comma; the call is there to set
// the reason. A null why is allowed.
bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

uint8_t AudioFrame::checksum(uint8_t type, uint16_t number, uint16_t length, const platform::Bytes& data) {
    // For type 0x41, number 1 and no data this gives 0x41 ^ 0x01 = 0x40.
    uint8_t value = static_cast<uint8_t>(type ^ (number >> 8) ^ (number & 0xFF) ^ (length >> 8) ^ (length & 0xFF));
    for (uint8_t byte : data) value ^= byte;
    return value;
}

platform::Bytes AudioFrame::build(uint8_t type, uint16_t number, const platform::Bytes& data, bool last) {
    return build(type, number, data, last, checksum(type, number, static_cast<uint16_t>(data.size()), data));
}

// The LRC is written as given, which lets buildMessage put a whole message's check into its last
// frame.
platform::Bytes AudioFrame::build(uint8_t type, uint16_t number, const platform::Bytes& data, bool last, uint8_t lrc) {
    platform::Bytes out = {0x02, type, static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number & 0xFF),
                           static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size() & 0xFF)};
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(lrc);
    out.push_back(last ? 0x03 : 0x17);
    return out;
}

std::vector<platform::Bytes> AudioFrame::buildMessage(uint8_t type, uint16_t first, const platform::Bytes& data,
                                                      size_t maxData) {
    std::vector<platform::Bytes> frames;
    size_t offset = 0;
    uint16_t number = first;
    // The body runs at least once, so empty data still yields one frame, marked last. With 10
    // bytes, maxData 4 and first 8, the pieces are 4, 4 and 2 bytes, numbered 8, 9 and 10. maxData
    // must be above zero, or offset would not advance.
    do {
        const size_t length = std::min(maxData, data.size() - offset);
        const platform::Bytes piece(data.begin() + static_cast<long>(offset),
                                    data.begin() + static_cast<long>(offset + length));
        offset += length;
        const bool last = offset >= data.size();
        if (last)
            frames.push_back(build(type, number, piece, true,
                                   checksum(type, first, static_cast<uint16_t>(data.size()), data)));
        else
            frames.push_back(build(type, number, piece, false));
        ++number;
    } while (offset < data.size());
    return frames;
}

std::optional<AudioFrame> AudioFrame::parse(const platform::Bytes& bytes, std::string* why) {
    // Eight bytes is a frame with no data, so the header reads below cannot run out and are used
    // unchecked.
    if (bytes.size() < 8) return fail(why, "short frame"), std::nullopt;
    SimCursor cursor(bytes.data(), bytes.size());
    if (cursor.u8() != 0x02) return fail(why, "no STX"), std::nullopt;
    AudioFrame frame;
    frame.type = *cursor.u8();
    frame.number = *cursor.u16();
    const uint16_t length = *cursor.u16();
    auto data = cursor.bytes(length);
    const auto lrc = cursor.u8();
    const auto end = cursor.u8();
    // A failed read fails every later one: with the end byte read, the body and check were too.
    if (!end) return fail(why, "length beyond the frame"), std::nullopt;
    if (*end != 0x03 && *end != 0x17) return fail(why, "bad end byte"), std::nullopt;
    frame.data = std::move(*data);
    frame.lrc = *lrc;
    frame.last = *end == 0x03;
    return frame;
}

// Meaningful for a frame that stands alone or is not the last; the last of several carries the
// message's LRC instead.
bool AudioFrame::ownChecksumMatches() const {
    return lrc == checksum(type, number, static_cast<uint16_t>(data.size()), data);
}

}  // namespace sim
