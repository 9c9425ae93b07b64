/*
 * Builds firmware packages that come out the same for the same model and version. The model and
 * version text gives a seed, the version is split into two software versions, and each becomes a
 * part of generated bytes. The build step then lays out header, table and parts, and writes the
 * CRC last because it covers the table and the parts.
 */
#include "sim/update/FirmwarePackage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sim/support/FirmwarePartVersion.h"

namespace sim {

namespace {

constexpr const char* kPackageText = "Zelqa-UNS";
constexpr size_t kPackageCrcOffset = 16;
constexpr size_t kPackageCountOffset = 18;

void putLittle16(platform::Bytes& data, size_t offset, uint16_t value) {
    data[offset] = static_cast<uint8_t>(value);
    data[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Low half first: 9192 is 0x23E8 and is stored as E8 23 00 00.
void putLittle32(platform::Bytes& data, size_t offset, uint32_t value) {
    putLittle16(data, offset, static_cast<uint16_t>(value));
    putLittle16(data, offset + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t seedOf(const std::string& text) {
    uint32_t seed = 2166136261u;
    // The arithmetic wraps at 32 bits, as unsigned numbers do. Reading the text as unsigned char
    // keeps bytes above 0x7F from being sign-extended.
    for (unsigned char c : text) seed = (seed ^ c) * 16777619u;
    return seed;
}

// "V01.02.1124" names the control program 11 and the user application 24: the reader shows
// its firmware as company, branch, then the two software versions run together.
std::pair<std::string, std::string> softwareVersions(const std::string& version) {
    const size_t dot = version.rfind('.');
    const std::string both = dot == std::string::npos ? version : version.substr(dot + 1);
    // The text is cut in the middle, so both versions need the same number of digits: "1124" gives
    // "11" and "24", but "112" would give "1" and "12".
    return {both.substr(0, both.size() / 2), both.substr(both.size() / 2)};
}

// A part that begins with its version record when the version fits one.
platform::Bytes versionedPart(const std::string& model, const std::string& kind, const std::string& software,
                              size_t length, uint32_t seed) {
    platform::Bytes data = FirmwarePackage::part(model + "-" + kind + "-" + software, length, seed);
    // The record overwrites the start of the part, header text included, so the length must be at
    // least that of the record. Without a record the header text stays.
    if (const auto record = FirmwarePartVersion::record(model, kind, software))
        std::copy(record->begin(), record->end(), data.begin());
    return data;
}

}  // namespace

uint16_t FirmwarePackage::crc16(const uint8_t* data, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; ++i) {
        // Each byte enters at the top of the register, and the bit about to be shifted out decides
        // whether the polynomial is applied.
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

FirmwarePackage::Bytes FirmwarePackage::part(const std::string& headerText, size_t length, uint32_t seed) {
    Bytes data(length, 0);
    // At most 15 characters are copied, so byte 15 stays zero and ends the text; the length is in
    // the minimum for parts shorter than that.
    std::memcpy(data.data(), headerText.data(), std::min({headerText.size(), size_t{15}, length}));
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 16; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a sequence repeat after few steps.
        data[i] = static_cast<uint8_t>(state >> 24);
    }
    return data;
}

FirmwarePackage::Bytes FirmwarePackage::build(const std::vector<Bytes>& parts) {
    Bytes package(kHeaderSize + kEntrySize * parts.size(), 0);
    std::memcpy(package.data(), kPackageText, std::strlen(kPackageText));
    putLittle16(package, kPackageCountOffset, static_cast<uint16_t>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        // The current package size is where this part will begin, so the entry must be written
        // before the part is appended. With parts of 9000 and 5000 bytes the table ends at 128 + 2
        // * 32 = 192, the parts start at 192 and 9192, and the package is 14192 bytes long.
        putLittle32(package, kHeaderSize + kEntrySize * i, static_cast<uint32_t>(package.size()));
        putLittle32(package, kHeaderSize + kEntrySize * i + 4, static_cast<uint32_t>(parts[i].size()));
        package.insert(package.end(), parts[i].begin(), parts[i].end());
    }
    // The sum starts at byte 18, just after its own two bytes at 16 and 17, so storing it does not
    // change what it covers.
    putLittle16(package, kPackageCrcOffset, crc16(package.data() + 18, package.size() - 18));
    return package;
}

std::vector<FirmwarePackage::Bytes> FirmwarePackage::partsOf(const std::string& model, const std::string& version) {
    const uint32_t seed = seedOf(model + "/" + version);
    const auto [control, user] = softwareVersions(version);
    // The second part takes the next seed so that its generated bytes differ from the first
    // part's.
    return {versionedPart(model, "CTRL", control, 9000, seed), versionedPart(model, "USER", user, 5000, seed + 1)};
}

FirmwarePackage::Bytes FirmwarePackage::forFirmware(const std::string& model, const std::string& version) {
    return build(partsOf(model, version));
}

}  // namespace sim
