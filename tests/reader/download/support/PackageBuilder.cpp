/*
 * Builds repeatable download files for the tests and records what a download reports back. A
 * package is assembled from finished parts, and its CRC is stored last because it covers the
 * count, the table and the data. The recorder's callbacks and getters share one mutex, so a test
 * may wait and read while another thread reports; completion or an error wakes the waiter,
 * progress does not.
 */
#include "PackageBuilder.h"

#include <cstring>
#include <fstream>

#include "platform/foundation/Paths.h"
#include "reader/download/ReaderPackage.h"

namespace dltest {

Bytes partFile(const std::string& headerText, size_t length, uint32_t seed) {
    Bytes data(length, 0);
    std::memcpy(data.data(), headerText.data(), std::min(headerText.size(), std::min<size_t>(16, length)));
    // The same seed gives the same bytes. The top byte is used because the low bits of such a
    // generator repeat quickly.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 16; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = static_cast<uint8_t>(state >> 24);
    }
    return data;
}

void putLe16(Bytes& data, size_t offset, uint16_t value) {
    data[offset] = static_cast<uint8_t>(value);
    data[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(Bytes& data, size_t offset, uint32_t value) {
    putLe16(data, offset, static_cast<uint16_t>(value));
    putLe16(data, offset + 2, static_cast<uint16_t>(value >> 16));
}

// Needs at least 18 bytes, or the length wraps around.
void fixCrc(Bytes& package) {
    putLe16(package, 16, pos::ReaderPackage::crc16(package.data() + 18, package.size() - 18));
}

Bytes buildPackage(const std::vector<Bytes>& parts) {
    Bytes package(128 + 32 * parts.size(), 0);
    std::memcpy(package.data(), "Zelqa-UNS", 9);
    putLe16(package, 18, static_cast<uint16_t>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        // The size before the append is the part's offset: parts of 5000 and 3100 bytes start at
        // 192 and 5192.
        putLe32(package, 128 + 32 * i, static_cast<uint32_t>(package.size()));
        putLe32(package, 128 + 32 * i + 4, static_cast<uint32_t>(parts[i].size()));
        package.insert(package.end(), parts[i].begin(), parts[i].end());
    }
    fixCrc(package);
    return package;
}

std::string writeFile(const std::string& name, const Bytes& data) {
    const std::string path = (platform::Paths::tmp() / name).string();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
}

void RecordingDownload::onDownloadComplete() {
    std::lock_guard lock(mutex_);
    completed_ = true;
    changed_.notify_all();
}

void RecordingDownload::onDownloadProgress(uint32_t current, uint32_t total) {
    std::lock_guard lock(mutex_);
    progress_.emplace_back(current, total);
}

void RecordingDownload::onDownloadError(int32_t code) {
    std::lock_guard lock(mutex_);
    error_ = code;
    changed_.notify_all();
}

bool RecordingDownload::waitDone(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so an outcome reported earlier is not missed; a
    // timeout gives false.
    return changed_.wait_for(lock, timeout, [&] { return completed_ || error_.has_value(); });
}

bool RecordingDownload::completed() {
    std::lock_guard lock(mutex_);
    return completed_;
}

std::optional<int32_t> RecordingDownload::error() {
    std::lock_guard lock(mutex_);
    return error_;
}

std::vector<std::pair<uint32_t, uint32_t>> RecordingDownload::progress() {
    std::lock_guard lock(mutex_);
    return progress_;
}

}  // namespace dltest
