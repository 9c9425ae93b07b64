/*
 * Holds an entry for each download type and takes it from prepare through write to install, while
 * status tells the phone where to go on. An entry counts as complete when its bytes reach the
 * announced length and their CRC matches. The copy installed earlier stays available until a
 * complete new one replaces it. Each method that touches this state locks the mutex for its whole
 * run and returns copies; the static helpers use no shared state.
 */
#include "sim/reader/ReaderDownloadStore.h"

#include <algorithm>
#include <cctype>

namespace sim {

uint16_t ReaderDownloadStore::crc16(const Bytes& data) {
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : data) {
        // Each byte enters at the top of the register and is shifted out bit by bit, highest
        // first. Empty data leaves the starting value 0xFFFF.
        crc = static_cast<uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

ReaderDownloadStore::Status ReaderDownloadStore::status(int type) const {
    std::lock_guard lock(mutex_);
    const auto it = parts_.find(type);
    if (it == parts_.end()) return {};
    const Part& part = it->second;
    // A part in progress takes precedence over an installed one, otherwise the phone could not
    // resume it.
    if (part.preparing) return {part.targetCrc, part.sectors};
    if (part.installed) {
        // Rounded up: 4096 bytes are one sector, 4097 are two.
        const size_t sectors = (part.installed->size() + kSectorSize - 1) / kSectorSize;
        return {crc16(*part.installed), static_cast<uint16_t>(sectors)};
    }
    return {};
}

void ReaderDownloadStore::prepare(int type, uint16_t crc, uint32_t length) {
    std::lock_guard lock(mutex_);
    Part& part = parts_[type];
    // The same CRC and length mean the same part, so its sectors are kept; this is what makes
    // resuming work. Any difference starts over below, leaving the installed copy untouched.
    if (part.preparing && part.targetCrc == crc && part.targetLength == length) return;
    part.preparing = true;
    part.targetCrc = crc;
    part.targetLength = length;
    part.received.clear();
    part.sectors = 0;
}

bool ReaderDownloadStore::write(int type, uint16_t sector, const Bytes& data) {
    std::lock_guard lock(mutex_);
    const auto it = parts_.find(type);
    if (it == parts_.end() || !it->second.preparing || data.empty() || data.size() > kSectorSize) return false;
    Part& part = it->second;
    // The count is also the next sector expected. With 3 received, sectors 0 to 3 are accepted and
    // 4 is refused, as it would leave a gap.
    if (sector > part.sectors) return false;
    const size_t offset = size_t{sector} * kSectorSize;
    // For an announced length of 5000, sector 1 may bring at most 904 bytes.
    if (offset + data.size() > part.targetLength) return false;
    part.received.resize(offset);  // a rewritten sector drops what followed it
    part.received.insert(part.received.end(), data.begin(), data.end());
    // Rewriting moves the resume point back as well: sector 1 sent again after sectors 0 to 3
    // leaves it at 2.
    part.sectors = static_cast<uint16_t>(sector + 1);
    sectorLog_.emplace_back(type, sector);
    return true;
}

std::vector<ReaderDownloadStore::InstalledPart> ReaderDownloadStore::install() {
    std::lock_guard lock(mutex_);
    std::vector<InstalledPart> installed;
    for (auto& [type, part] : parts_) {
        // A part that is short or has the wrong CRC stays in progress with its sectors, so the
        // phone can still continue or rewrite it.
        if (!part.preparing || part.received.size() != part.targetLength || crc16(part.received) != part.targetCrc)
            continue;
        part.installed = part.received;
        part.preparing = false;
        part.received.clear();
        part.sectors = 0;
        installed.push_back({type, *part.installed});
    }
    // Counts install commands, including those that put nothing in place.
    ++installs_;
    return installed;
}

namespace {

constexpr size_t kStorePackageHeaderSize = 128;
constexpr size_t kStorePartEntrySize = 32;
constexpr size_t kStorePartCountOffset = 18;
constexpr size_t kStoreHeaderTextSize = 16;

// Low byte first, unlike the numbers in the download commands: 00 10 00 00 is 4096. The caller
// makes sure the bytes exist.
uint32_t packageLittle32(const platform::Bytes& data, size_t offset) {
    return uint32_t{data[offset]} | uint32_t{data[offset + 1]} << 8 | uint32_t{data[offset + 2]} << 16 |
           uint32_t{data[offset + 3]} << 24;
}

// The download type a part's header text names by its keyword, 0 for none.
int downloadTypeOfPart(const platform::Bytes& part) {
    std::string text(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(std::min(part.size(), kStoreHeaderTextSize)));
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first match wins, so a text holding both CTRL and PAR counts as the control program.
    if (text.find("CTRL") != std::string::npos) return ReaderDownloadStore::kControlProgram;
    if (text.find("USER") != std::string::npos) return ReaderDownloadStore::kUserApplication;
    if (text.find("PAR") != std::string::npos) return ReaderDownloadStore::kParameters;
    return 0;
}

}  // namespace

std::vector<ReaderDownloadStore::InstalledPart> ReaderDownloadStore::packageParts(const Bytes& package) {
    std::vector<InstalledPart> parts;
    if (package.size() < kStorePackageHeaderSize) return parts;
    const size_t count = size_t{package[kStorePartCountOffset]} | size_t{package[kStorePartCountOffset + 1]} << 8;
    for (size_t i = 0; i < count; ++i) {
        // Entry 2 starts at 128 + 2 * 32 = 192; only its first 8 bytes, offset and length, are
        // read.
        const size_t entry = kStorePackageHeaderSize + i * kStorePartEntrySize;
        if (entry + 8 > package.size()) break;
        // Held in 64 bits so that the sum of two 32-bit values cannot wrap around and slip past
        // the size check.
        const uint64_t offset = packageLittle32(package, entry), length = packageLittle32(package, entry + 4);
        if (offset + length > package.size()) continue;
        Bytes data(package.begin() + static_cast<std::ptrdiff_t>(offset),
                   package.begin() + static_cast<std::ptrdiff_t>(offset + length));
        if (const int type = downloadTypeOfPart(data)) parts.push_back({type, std::move(data)});
    }
    return parts;
}

std::optional<platform::Bytes> ReaderDownloadStore::installed(int type) const {
    std::lock_guard lock(mutex_);
    const auto it = parts_.find(type);
    // Empty both for an unknown type and for a part that was prepared but not yet installed.
    return it == parts_.end() ? std::nullopt : it->second.installed;
}

std::vector<std::pair<int, uint16_t>> ReaderDownloadStore::sectorsReceived() const {
    std::lock_guard lock(mutex_);
    return sectorLog_;
}

int ReaderDownloadStore::installCount() const {
    std::lock_guard lock(mutex_);
    return installs_;
}

// Drops installed parts as well as those in progress, so every type reports CRC 0 and sector 0
// again.
void ReaderDownloadStore::clear() {
    std::lock_guard lock(mutex_);
    parts_.clear();
    sectorLog_.clear();
    installs_ = 0;
}

}  // namespace sim
