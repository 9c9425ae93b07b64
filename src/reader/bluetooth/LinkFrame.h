#pragma once
// The Bluetooth link frame: 0x02, type letter, 16-bit number, 16-bit body length, body,
// XOR check byte over type..body, 0x03. Builds frames and validates complete ones.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace pos {

class LinkFrame {
public:
    static constexpr uint8_t kStart = 0x02;
    static constexpr uint8_t kEnd = 0x03;
    static constexpr size_t kOverhead = 8;  // start, type, number (2), length (2), check, end
    static constexpr size_t kHeaderSize = 6;

    static constexpr char kData = 'D';
    static constexpr char kAck = 'A';
    static constexpr char kNak = 'N';
    static constexpr char kCancel = 'C';
    static constexpr char kProgress = 'M';
    static constexpr char kParameters = 'P';
    static constexpr char kExit = 'X';
    static constexpr char kShutDown = 'S';

    // A frame of the given type and number around the body (nullptr: empty body). A body longer
    // than 65535 bytes cannot be framed: the result is empty.
    static platform::Bytes build(char type, uint16_t number, const platform::Bytes* body);
    // The 8-byte acknowledgement ('A' when positive, 'N' otherwise) with the given number.
    static platform::Bytes buildRespond(bool positive, uint16_t number);

    // The body of a complete frame, or nothing when the frame is too short, its length field
    // claims more than it holds, or its check byte is wrong; failure names the reason.
    static std::optional<platform::Bytes> parseFull(const platform::Bytes& frame, std::string* failure = nullptr);

    // Type letter and number of a frame of at least 4 bytes (0 when shorter).
    static char typeOf(const platform::Bytes& frame);
    static uint16_t numberOf(const platform::Bytes& frame);

    LinkFrame() = delete;
};

}  // namespace pos
