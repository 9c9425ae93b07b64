/*
 * Writes and reads the fixed-width text record at the head of a firmware part. Both directions
 * share the version offset and digit count, so changing either moves writer and reader together.
 * Reading looks only at the part's size, the version digits and the dash after them, not at the
 * header or the build date.
 */
#include "sim/support/FirmwarePartVersion.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sim {

namespace {

constexpr size_t kRecordHeaderTextSize = 16;
constexpr size_t kRecordDateOffset = 48;
constexpr const char* kFileNumbers = "0001-1-001";
constexpr const char* kVersionFlag = "-01";
constexpr const char* kBuildDate = "2026-11-24";

bool isVersionDigits(const std::string& text) {
    // all_of is true for empty text, hence the separate test; the unsigned char parameter keeps
    // isdigit defined for bytes above 127.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

void putRecordText(platform::Bytes& record, size_t offset, const std::string& text, size_t room) {
    std::memcpy(record.data() + offset, text.data(), std::min(text.size(), room));
}

}  // namespace

std::optional<platform::Bytes> FirmwarePartVersion::record(const std::string& model, const std::string& kind,
                                                           const std::string& softwareVersion) {
    const std::string header = model + "-EMU-" + kind;
    // The digit limit also keeps the count of padding zeros below from wrapping around. With kind
    // "CTRL" the fixed text takes 9 of the 16 header bytes, leaving 7 for the model.
    if (header.size() > kRecordHeaderTextSize || !isVersionDigits(softwareVersion) || softwareVersion.size() > kVersionDigits)
        return std::nullopt;
    platform::Bytes record(kRecordSize, ' ');
    // The header field is padded with zeros, the rest of the record with spaces.
    std::fill(record.begin(), record.begin() + kRecordHeaderTextSize, 0);
    putRecordText(record, 0, header, kRecordHeaderTextSize);
    putRecordText(record, kRecordHeaderTextSize, kFileNumbers, kVersionOffset - kRecordHeaderTextSize);
    const std::string digits = std::string(kVersionDigits - softwareVersion.size(), '0') + softwareVersion;
    putRecordText(record, kVersionOffset, digits + kVersionFlag, kRecordDateOffset - kVersionOffset);
    putRecordText(record, kRecordDateOffset, kBuildDate, kRecordSize - kRecordDateOffset);
    return record;
}

std::optional<std::string> FirmwarePartVersion::softwareVersion(const platform::Bytes& part) {
    if (part.size() < kRecordSize) return std::nullopt;
    const std::string digits(part.begin() + kVersionOffset, part.begin() + kVersionOffset + kVersionDigits);
    if (!isVersionDigits(digits) || part[kVersionOffset + kVersionDigits] != '-') return std::nullopt;
    // "0123" keeps "123" and "0005" keeps "05"; for "0000" the search gives npos, which the
    // minimum cuts to 2, leaving "00".
    const size_t firstKept = std::min(digits.find_first_not_of('0'), kVersionDigits - 2);
    return digits.substr(firstKept);
}

}  // namespace sim
