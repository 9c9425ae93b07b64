#pragma once
// Reader firmware packages as the update server serves them, written from the reader's
// download format: a 128-byte header (the text "Zelqa-UNS", a CRC-16 over everything from
// byte 18 on, the part count), one 32-byte entry per part (offset and length, little-endian)
// and the parts themselves, each beginning with its own 16-byte header text.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace sim {

class FirmwarePackage {
public:
    using Bytes = platform::Bytes;
    static constexpr size_t kHeaderSize = 128;
    static constexpr size_t kEntrySize = 32;

    // A part of the given length that starts with the header text and goes on with bytes
    // drawn from the seed.
    static Bytes part(const std::string& headerText, size_t length, uint32_t seed);
    // The package holding the parts in order.
    static Bytes build(const std::vector<Bytes>& parts);
    // The firmware of a reader model and version: a control program and a user application,
    // each with its version record ("V01.02.1124": control program 11, user application 24).
    static Bytes forFirmware(const std::string& model, const std::string& version);
    // The package's parts as the reader keeps them: {control, user}.
    static std::vector<Bytes> partsOf(const std::string& model, const std::string& version);
    // CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, no reflection, no final xor;
    // given the CRC of the bytes before, it goes on over these.
    static uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc = 0xFFFF);

    FirmwarePackage() = delete;
};

}  // namespace sim
