#pragma once
// Reader download package: the 16-byte header text that names a download file's kind, the
// 128-byte package header with its CRC-16 and part table, and the 4096-byte sector unit.
// Every length and offset read from a file is checked in 64-bit arithmetic before use.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace pos {

class ReaderPackage {
public:
    static constexpr size_t kHeaderSize = 128;
    static constexpr size_t kEntrySize = 32;
    static constexpr size_t kHeaderTextSize = 16;
    static constexpr size_t kSectorSize = 4096;
    static constexpr size_t kCrcOffset = 16;
    static constexpr size_t kCountOffset = 18;
    static constexpr const char* kMagic = "Zelqa-UNS";

    // Download types named by the header text.
    static constexpr int kTypeControl = 'C';
    static constexpr int kTypeUser = 'U';
    static constexpr int kTypeParameters = 'P';
    static constexpr int kTypePackage = -1;
    static constexpr int kTypeNone = 0;

    // Results of the full package check.
    static constexpr int kValid = 0;
    static constexpr int kPartOutside = -1;
    static constexpr int kTooShort = -2;
    static constexpr int kBadCrc = -3;
    static constexpr int kTableOutside = -4;
    static constexpr int kBadMagic = -5;

    struct PartEntry {
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    // Outcome of the download engine's header check; error is the log line of a failure.
    struct HeaderCheck {
        bool ok = false;
        const char* error = nullptr;
        uint16_t storedCrc = 0;
        uint16_t computedCrc = 0;
        uint16_t partCount = 0;
    };

    // CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, no reflection, no final xor.
    // Given the CRC of the bytes before, it goes on over these: a file can be checked in pieces.
    static constexpr uint16_t kCrcInitial = 0xFFFF;
    static uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc = kCrcInitial);
    static uint16_t crc16(const platform::Bytes& data) { return crc16(data.data(), data.size()); }

    // The header text: the first 16 bytes up to the first zero byte, when they are UTF-8.
    static std::optional<std::string> headerText(const platform::Bytes& file);
    // The download type a header text names (case-insensitive keywords), kTypeNone when none.
    static int downloadType(const std::string& headerText);

    // The engine's check: length, CRC over bytes 18 to the end, then the part table's extent.
    static HeaderCheck checkHeader(const platform::Bytes& package);
    // The full check of the version readers: kValid or one of the negative codes.
    static int fullCheck(const platform::Bytes& package);
    // The stored part count, 0 for a file shorter than the header.
    static uint16_t partCount(const platform::Bytes& package);
    // Entry i of the part table, when the whole entry lies inside the file.
    static std::optional<PartEntry> entry(const platform::Bytes& package, size_t index);
    // The bytes of part i, when its entry and its range lie inside the file.
    static std::optional<platform::Bytes> part(const platform::Bytes& package, size_t index);

    // Blocks are numbered in 16 bits on the wire, so a part holds at most 65536 sectors
    // (256 MiB). A longer part would reuse block numbers and overwrite its own start in the
    // reader; the download refuses it before anything is sent.
    static constexpr uint64_t kMaxSectors = 0x10000;
    static constexpr uint64_t kMaxPartLength = kMaxSectors * kSectorSize;
    static bool fitsBlockNumbers(uint64_t length) { return length <= kMaxPartLength; }

    static uint32_t sectorCount(uint64_t length) {
        return static_cast<uint32_t>((length + kSectorSize - 1) / kSectorSize);
    }

    ReaderPackage() = delete;

private:
    static uint16_t readLe16(const platform::Bytes& data, size_t offset);
    static uint32_t readLe32(const platform::Bytes& data, size_t offset);
};

}  // namespace pos
