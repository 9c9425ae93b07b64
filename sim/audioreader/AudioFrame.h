#pragma once
// The audio reader's view of one audio-jack frame:
// 0x02, type, number (2, big-endian), length (2), data, LRC, 0x17 (more follow) or 0x03 (last).
// The LRC is the exclusive or of type, number, length and data; on the last frame of a
// message of several frames it covers the whole message (first number, total length).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace sim {

struct AudioFrame {
    uint8_t type = 'A';
    uint16_t number = 0;
    platform::Bytes data;
    uint8_t lrc = 0;
    bool last = true;

    static uint8_t checksum(uint8_t type, uint16_t number, uint16_t length, const platform::Bytes& data);
    // One frame with its own LRC, or with the given one.
    static platform::Bytes build(uint8_t type, uint16_t number, const platform::Bytes& data, bool last);
    static platform::Bytes build(uint8_t type, uint16_t number, const platform::Bytes& data, bool last, uint8_t lrc);
    // The frames of a message cut into pieces of at most maxData bytes, numbered from first.
    static std::vector<platform::Bytes> buildMessage(uint8_t type, uint16_t first, const platform::Bytes& data,
                                                     size_t maxData);
    // Checks the layout (not the LRC, which may cover a whole message); why says what failed.
    static std::optional<AudioFrame> parse(const platform::Bytes& bytes, std::string* why = nullptr);
    bool ownChecksumMatches() const;
};

}  // namespace sim
