/*
 * Interprets download files held whole in memory: it names their kind from the header text,
 * computes their checksum and reads the package header and part table. checkHeader and fullCheck
 * decide whether a package is sound, while entry and part test their own ranges again and so can
 * be called without either. The little-endian readers do no bounds checks and depend on the tests
 * made by their callers. There is no state apart from the CRC table, built on first use.
 */
#include "reader/download/ReaderPackage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "platform/foundation/TextEncoding.h"

namespace pos {

using platform::Bytes;

namespace {

// The register after shifting each byte value through it from zero: one look-up a byte, where
// a bit at a time makes checking a package of 256 MiB take many seconds.
const std::array<uint16_t, 256>& crcTable() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> made{};
        for (unsigned value = 0; value < 256; ++value) {
            // The byte value starts in the top half of the register because bits leave from the
            // high end. Value 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the
            // eighth drops the top bit and leaves 0x1021.
            auto crc = static_cast<uint16_t>(value << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
            made[value] = crc;
        }
        return made;
    }();
    return table;
}

}  // namespace

uint16_t ReaderPackage::crc16(const uint8_t* data, size_t size, uint16_t crc) {
    const uint16_t* table = crcTable().data();
    // The register's high byte combined with the data byte selects the entry, and the low byte
    // moves up. From 0xFFFF a first byte of 0xFF selects entry 0, which is 0, and gives 0xFF00.
    for (size_t i = 0; i < size; ++i) crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

uint16_t ReaderPackage::readLe16(const Bytes& data, size_t offset) {
    // Both offset and offset + 1 must lie inside data; the callers test for the full header first.
    return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

uint32_t ReaderPackage::readLe32(const Bytes& data, size_t offset) {
    // Each byte is widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24
    // as an int would reach the sign bit.
    return static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
           (static_cast<uint32_t>(data[offset + 2]) << 16) | (static_cast<uint32_t>(data[offset + 3]) << 24);
}

std::optional<std::string> ReaderPackage::headerText(const Bytes& file) {
    const size_t limit = std::min(file.size(), kHeaderTextSize);
    size_t length = 0;
    while (length < limit && file[length] != 0) ++length;
    // Without a zero byte the text takes all 16 bytes, or the whole file if that is shorter.
    std::string text(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    if (!platform::TextEncoding::isValidUtf8(text)) return std::nullopt;
    return text;
}

int ReaderPackage::downloadType(const std::string& headerText) {
    std::string upper = headerText;
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which bytes above 0x7F may be as plain char.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The first keyword found in this order wins, wherever it stands in the text: one holding both
    // USER and PAR is a user application.
    if (upper.find("ZELQA-UNS") != std::string::npos) return kTypePackage;
    if (upper.find("CTRL") != std::string::npos) return kTypeControl;
    if (upper.find("USER") != std::string::npos) return kTypeUser;
    if (upper.find("PAR") != std::string::npos) return kTypeParameters;
    return kTypeNone;
}

uint16_t ReaderPackage::partCount(const Bytes& package) {
    // A result of 0 may mean a short file or a stored count of zero, so it does not prove that the
    // header is missing.
    return package.size() >= kHeaderSize ? readLe16(package, kCountOffset) : 0;
}

ReaderPackage::HeaderCheck ReaderPackage::checkHeader(const Bytes& package) {
    HeaderCheck check;
    if (package.empty()) {
        check.error = "parseUNSInfo : unsData == nil";
        return check;
    }
    if (package.size() < kHeaderSize) {
        check.error = "parseUNSInfo : UNS_HEAD len error.";
        return check;
    }
    // The fields are filled in before the comparison, so a caller can still log both CRCs when the
    // check fails.
    check.storedCrc = readLe16(package, kCrcOffset);
    check.computedCrc = crc16(package.data() + kCountOffset, package.size() - kCountOffset);
    check.partCount = readLe16(package, kCountOffset);
    if (check.storedCrc != check.computedCrc) {
        check.error = "parseUNSInfo : UNSFileCRC Error.";
        return check;
    }
    // The count is unsigned and the table's end is computed in 64 bits, so no count can
    // make the table look shorter than it is.
    const uint64_t tableEnd = kHeaderSize + uint64_t{kEntrySize} * check.partCount;
    if (tableEnd > package.size()) {
        check.error = "parseUNSInfo : UNSFileStru len error.";
        return check;
    }
    check.ok = true;
    return check;
}

int ReaderPackage::fullCheck(const Bytes& package) {
    // The size test comes first because the comparison and the CRC range below both need those 128
    // bytes.
    if (package.size() < kHeaderSize) return kTooShort;
    if (std::memcmp(package.data(), kMagic, std::strlen(kMagic)) != 0) return kBadMagic;
    if (readLe16(package, kCrcOffset) != crc16(package.data() + kCountOffset, package.size() - kCountOffset))
        return kBadCrc;
    const uint16_t count = partCount(package);
    if (kHeaderSize + uint64_t{kEntrySize} * count > package.size()) return kTableOutside;
    // A package with no entries skips the loop and is valid.
    for (size_t i = 0; i < count; ++i) {
        const auto found = entry(package, i);
        if (!found || uint64_t{found->offset} + found->length > package.size()) return kPartOutside;
    }
    return kValid;
}

std::optional<ReaderPackage::PartEntry> ReaderPackage::entry(const Bytes& package, size_t index) {
    const uint64_t start = kHeaderSize + uint64_t{kEntrySize} * index;
    // A huge index could wrap the start computed above, but the comparison with the part count
    // rejects it whatever start holds.
    if (package.size() < kHeaderSize || index >= partCount(package) || start + kEntrySize > package.size())
        return std::nullopt;
    const size_t at = static_cast<size_t>(start);
    // Entry 3 starts at 128 + 96 = 224, with its offset at 224 and its length at 228.
    return PartEntry{readLe32(package, at), readLe32(package, at + 4)};
}

std::optional<Bytes> ReaderPackage::part(const Bytes& package, size_t index) {
    const auto found = entry(package, index);
    if (!found || uint64_t{found->offset} + found->length > package.size()) return std::nullopt;
    const auto begin = package.begin() + static_cast<std::ptrdiff_t>(found->offset);
    // The result is a copy independent of the package, and an entry of length 0 gives empty bytes
    // rather than nullopt.
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(found->length));
}

}  // namespace pos
