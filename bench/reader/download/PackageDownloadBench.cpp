// A 512 KiB package downloaded into the emulated reader over the virtual Bluetooth link: its
// throughput as a ratio of what the radio could carry one way at best with its settings.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "reader/bluetooth/BluetoothManager.h"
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

// One "USER" part filling a 512 KiB package.
platform::Bytes package() {
    constexpr size_t kSize = 512 * 1024;
    platform::Bytes data(kSize, 0);
    std::memcpy(data.data(), "Zelqa-UNS", 9);
    putLe(data, 18, 1, 2);
    putLe(data, 128, 160, 4);
    putLe(data, 132, static_cast<uint32_t>(kSize - 160), 4);
    std::memcpy(data.data() + 160, "USER-BENCH", 10);
    for (size_t i = 176; i < kSize; ++i) data[i] = static_cast<uint8_t>(i * 31);
    putLe(data, 16, pos::ReaderPackage::crc16(data.data() + 18, kSize - 18), 2);
    return data;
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
    const std::string path = (platform::Paths::tmp() / "bench-package.bin").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
    auto outcome = std::make_shared<Outcome>();
    auto downloader = pos::CommDownloader::create(*manager, outcome);
    const auto start = platform::Clock::now();
    downloader->launchDownloadProgress(reader->identifier().toString(), path);
    // The engine waits a second before it closes the link; that second is not transfer time.
    const double seconds = platform::toSeconds(platform::Clock::now() - start) - 1.0;
    if (!outcome->completed) {
        std::fprintf(stderr, "download failed with %d\n", outcome->error);
        return 1;
    }
    const double interval = platform::toSeconds(settings.connectionInterval);
    const double radioRate = settings.packetsPerEvent * (settings.mtu - 3) / interval;
    const double rate = static_cast<double>(file.size()) / seconds;
    std::printf("package download: %zu bytes in %.2f s, %.0f bytes/s; radio's figure %.0f bytes/s; ratio %.3f\n",
                file.size(), seconds, rate, radioRate, rate / radioRate);
    return 0;
}
