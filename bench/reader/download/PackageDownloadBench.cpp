// A 512 KiB package downloaded into the emulated reader over the virtual Bluetooth link: its
// throughput as a ratio of what the radio could carry one way at best with its settings, and
// as a ratio of the download protocol's own ceiling on that radio. The protocol sends one
// link frame at a time and waits for its acknowledgement: a frame costs the connection
// events its packets fill on the way up, plus one event in which the acknowledgement comes
// down and nothing goes up. The ceiling counts that for each sector's frame and for the four
// commands around the sectors (announce, part type, part size, install); opening the link
// is left out, so the ceiling is a little above what a download can reach.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Clock.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/LinkFrame.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/ReaderPackage.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderDownloadHandler.h"

namespace {

class Outcome : public pos::CommDownloadCallback {
public:
    void onDownloadComplete() override { completed = true; }
    void onDownloadProgress(uint32_t, uint32_t) override {}
    void onDownloadError(int32_t code) override { error = code; }
    bool completed = false;
    int32_t error = 0;
};

void putLe(platform::Bytes& data, size_t offset, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr size_t kPackageSize = 512 * 1024;
constexpr size_t kPartOffset = 160;
constexpr size_t kPartSize = kPackageSize - kPartOffset;

// One "USER" part filling a 512 KiB package.
platform::Bytes package() {
    constexpr size_t kSize = kPackageSize;
    platform::Bytes data(kSize, 0);
    std::memcpy(data.data(), "Zelqa-UNS", 9);
    putLe(data, 18, 1, 2);
    putLe(data, 128, kPartOffset, 4);
    putLe(data, 132, static_cast<uint32_t>(kPartSize), 4);
    std::memcpy(data.data() + kPartOffset, "USER-BENCH", 10);
    for (size_t i = 176; i < kSize; ++i) data[i] = static_cast<uint8_t>(i * 31);
    putLe(data, 16, pos::ReaderPackage::crc16(data.data() + 18, kSize - 18), 2);
    return data;
}

// Connection events one frame with this body needs: its packets going up, then the event
// that brings its acknowledgement down.
double eventsForFrame(size_t body, const platform::VirtualRadio::Settings& settings) {
    const size_t payload = settings.mtu - 3u;
    const size_t packets = (body + pos::LinkFrame::kOverhead + payload - 1) / payload;
    const size_t events = (packets + static_cast<size_t>(settings.packetsPerEvent) - 1) /
                          static_cast<size_t>(settings.packetsPerEvent);
    return static_cast<double>(events + 1);
}

// The shortest time the protocol can take for one part of the given size.
double protocolSeconds(size_t part, const platform::VirtualRadio::Settings& settings) {
    // Each sector goes in a frame behind its number (2 bytes) and two marker bytes.
    constexpr size_t kSectorHeader = 4;
    const size_t sector = pos::ReaderPackage::kSectorSize;
    double events = 0;
    for (size_t offset = 0; offset < part; offset += sector)
        events += eventsForFrame(kSectorHeader + std::min(sector, part - offset), settings);
    // Announce (command and CRC), part type, part size (command, CRC, length) and install.
    for (size_t command : {3, 2, 7, 5}) events += eventsForFrame(command, settings);
    return events * platform::toSeconds(settings.connectionInterval);
}

}  // namespace

int main() {
    auto radio = platform::VirtualRadio::create();
    const auto settings = radio->settings();
    auto reader = sim::EmulatedReader::create();
    reader->setHandler(std::make_shared<sim::ReaderDownloadHandler>());
    radio->addPeripheral(reader);
    auto manager = pos::BluetoothManager::create(radio);

    const platform::Bytes file = package();
    const auto folder = std::filesystem::temp_directory_path() / ("package-download-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "package.bin").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
    auto outcome = std::make_shared<Outcome>();
    auto downloader = pos::CommDownloader::create(*manager, outcome);
    const auto start = platform::Clock::now();
    downloader->launchDownloadProgress(reader->identifier().toString(), path);
    // The engine waits a second before it closes the link; that second is not transfer time.
    const double seconds = platform::toSeconds(platform::Clock::now() - start) - 1.0;
    std::filesystem::remove_all(folder);
    if (!outcome->completed) {
        std::fprintf(stderr, "download failed with %d\n", outcome->error);
        return 1;
    }
    const double interval = platform::toSeconds(settings.connectionInterval);
    const double radioRate = settings.packetsPerEvent * (settings.mtu - 3) / interval;
    const double rate = static_cast<double>(file.size()) / seconds;
    std::printf("package download: %zu bytes in %.2f s, %.0f bytes/s; radio's figure %.0f bytes/s; ratio %.3f\n",
                file.size(), seconds, rate, radioRate, rate / radioRate);
    const double best = protocolSeconds(kPartSize, settings);
    const double ceiling = static_cast<double>(file.size()) / best;
    std::printf("protocol ceiling (a frame and its acknowledgement at a time): %.2f s, %.0f bytes/s "
                "(%.3f of the radio's figure); ratio %.3f\n",
                best, ceiling, ceiling / radioRate, rate / ceiling);
    return 0;
}
