#pragma once
// The version record at the head of a reader firmware part (its first 64 bytes), as the
// emulated update server writes it and the emulated reader reads it once the part is
// installed: the header text "<model>-EMU-<kind>" (the kind "CTRL" or "USER" classes the
// part), "0001-1-001", the version field "<version>-01" at byte 32 with the part's software
// version in four digits, and the build date at byte 48. The reader reports the software
// version without its leading zeros, in two digits at least ("0011" is "11").
#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace sim {

class FirmwarePartVersion {
public:
    static constexpr size_t kRecordSize = 64;
    static constexpr size_t kVersionOffset = 32;
    static constexpr size_t kVersionDigits = 4;

    // The record of a part of the kind with the software version (digits, at most four);
    // none for a version that does not fit.
    static std::optional<platform::Bytes> record(const std::string& model, const std::string& kind,
                                                 const std::string& softwareVersion);
    // The software version the part's record names; none when the part has no such record.
    static std::optional<std::string> softwareVersion(const platform::Bytes& part);

    FirmwarePartVersion() = delete;
};

}  // namespace sim
