#pragma once
// A firmware package of a chosen length, made as it is sent: the package header, a table of
// one part that fills the rest, the part's header text, then zeros. Only those first bytes are
// held, and the CRC is worked out without going over the zeros, so a package of 256 MiB costs
// neither memory nor time before its first byte goes out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Bytes.h"

namespace sim {

class StreamedFirmwarePackage {
public:
    // Header, one table entry and the part's header text.
    static constexpr size_t kHeadSize = 128 + 32 + 16;

    // `length` from kHeadSize up to 4 GiB.
    StreamedFirmwarePackage(uint64_t length, const std::string& partText);

    uint64_t length() const { return length_; }
    // Copies the bytes from `offset` on into `out`, as many as fit before the end; the count.
    size_t read(uint64_t offset, uint8_t* out, size_t size) const;

private:
    uint16_t crc() const;

    uint64_t length_;
    platform::Bytes head_;
};

}  // namespace sim
