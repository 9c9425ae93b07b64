#pragma once
// Test helpers of the download path: a generator of download files (parts with a header
// text, packages with header, part table and CRC), a file writer, and a download callback
// that records progress and the outcome.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "reader/bluetooth/CommDownloadCallback.h"

namespace dltest {

using platform::Bytes;

// A part: the header text zero-padded to 16 bytes, then length - 16 pseudo-random bytes.
Bytes partFile(const std::string& headerText, size_t length, uint32_t seed);
// A package of the parts in order: 128-byte header (magic, CRC, count), table, data.
Bytes buildPackage(const std::vector<Bytes>& parts);
// Recomputes the stored CRC over bytes 18 to the end.
void fixCrc(Bytes& package);
void putLe16(Bytes& data, size_t offset, uint16_t value);
void putLe32(Bytes& data, size_t offset, uint32_t value);
// Writes the bytes into the test's home folder and returns the path.
std::string writeFile(const std::string& name, const Bytes& data);

class RecordingDownload : public pos::CommDownloadCallback {
public:
    void onDownloadComplete() override;
    void onDownloadProgress(uint32_t current, uint32_t total) override;
    void onDownloadError(int32_t code) override;

    // Waits for completion or an error, in real time whatever the clock's scale: a download is
    // real work.
    bool waitDone(std::chrono::steady_clock::duration timeout);
    bool completed();
    std::optional<int32_t> error();
    std::vector<std::pair<uint32_t, uint32_t>> progress();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool completed_ = false;
    std::optional<int32_t> error_;
    std::vector<std::pair<uint32_t, uint32_t>> progress_;
};

}  // namespace dltest
