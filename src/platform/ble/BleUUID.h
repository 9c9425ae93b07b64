#pragma once
// A Bluetooth LE UUID (16-, 32- or 128-bit) as services, characteristics and peripherals carry it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace platform {

class BleUUID {
public:
    // An invalid (empty) UUID.
    BleUUID() = default;
    // Parses like fromString; a malformed text gives an invalid UUID (isValid() false).
    explicit BleUUID(std::string_view text);

    // "180A" (16-bit), "0000180A" (32-bit) or "49535343-FE7D-4AE5-8FA9-9FAFD205E455"
    // (128-bit, any case). Nothing for any other text.
    static std::optional<BleUUID> fromString(std::string_view text);
    // 2, 4 or 16 bytes, most significant first. Nothing for any other length.
    static std::optional<BleUUID> fromBytes(const Bytes& bytes);
    // A new random (version 4) 128-bit UUID: peripheral identifiers.
    static BleUUID random();

    bool isValid() const { return !data_.empty(); }
    // The bytes in their short form when the UUID was made short: 2 bytes for "180A".
    const Bytes& data() const { return data_; }
    // Upper-case text: 4 or 8 digits for short UUIDs, 8-4-4-4-12 for 128-bit ones.
    std::string toString() const;
    // The 16 bytes of the full form (short UUIDs are placed in the Bluetooth base UUID).
    Bytes fullBytes() const;

    // A short UUID equals its full form in the base UUID.
    bool operator==(const BleUUID& other) const { return fullBytes() == other.fullBytes(); }
    bool operator!=(const BleUUID& other) const { return !(*this == other); }
    bool operator<(const BleUUID& other) const { return fullBytes() < other.fullBytes(); }

private:
    Bytes data_;
};

struct BleUUIDHash {
    size_t operator()(const BleUUID& uuid) const;
};

}  // namespace platform
