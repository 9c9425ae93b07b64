#pragma once
// The reader link frame: 0x02, type letter, 16-bit number, 16-bit body length, body,
// exclusive-or check byte over type..body, 0x03 (all numbers big-endian).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace sim {

struct LinkFrame {
    static constexpr uint8_t kStart = 0x02;
    static constexpr uint8_t kEnd = 0x03;
    static constexpr size_t kOverhead = 8;
    static constexpr size_t kMaxBody = 0xFFFF;

    static constexpr uint8_t kData = 'D';
    static constexpr uint8_t kAck = 'A';
    static constexpr uint8_t kNak = 'N';
    static constexpr uint8_t kCancel = 'C';
    static constexpr uint8_t kProgress = 'M';
    static constexpr uint8_t kParameters = 'P';
    static constexpr uint8_t kExit = 'X';
    static constexpr uint8_t kShutdown = 'S';

    enum class DecodeError { None, TooShort, BadStart, BadLength, BadCheck, BadEnd };

    uint8_t type = kData;
    uint16_t number = 0;
    platform::Bytes body;

    // The whole frame; a body longer than kMaxBody is cut to it.
    platform::Bytes encode() const;
    // One complete frame, exactly: nothing when any field is unsound.
    static std::optional<LinkFrame> decode(const platform::Bytes& raw, DecodeError* error = nullptr);
    // Exclusive or of the bytes.
    static uint8_t checkByte(const uint8_t* bytes, size_t count);
    // The frame number in a raw frame (bytes 2-3), even when the frame is unsound; nothing
    // when it is too short to hold one.
    static std::optional<uint16_t> peekNumber(const platform::Bytes& raw);
};

}  // namespace sim
