#pragma once
// The answers of the emulated reader: data followed by the status word, and the reader's
// status words by meaning.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace sim {

class ReaderAnswer {
public:
    using Bytes = platform::Bytes;

    static Bytes ok(Bytes data = {});
    static Bytes status(uint8_t sw1, uint8_t sw2) { return {sw1, sw2}; }

    static Bytes formatError() { return status(0x8E, 0x01); }
    static Bytes timedOut() { return status(0x8E, 0x10); }
    static Bytes cancelled() { return status(0x8E, 0x11); }
    static Bytes unsupported() { return status(0x8E, 0x13); }
    static Bytes noRecord() { return status(0x8E, 0x22); }
    static Bytes paperOut() { return status(0x8E, 0x31); }
    static Bytes noCard() { return status(0x8E, 0x50); }
    static Bytes keyCheckFailed() { return status(0xCA, 0x02); }
    static Bytes noKey() { return status(0xCA, 0x04); }
    static Bytes refused() { return status(0x69, 0x85); }

    // One TLV item with the tag written as hex text ("ff71").
    static Bytes tlv(std::string_view tagHex, const Bytes& value);
    static Bytes ascii(const std::string& text);
    // Decimal digits (and the separator D) packed two to a byte, an odd count filled with F.
    static Bytes bcd(std::string digits);
    static void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }
};

}  // namespace sim
