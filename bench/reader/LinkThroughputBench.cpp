// Round trips per second and bulk throughput of the Bluetooth link against the emulated
// reader, as ratios to what the virtual radio could carry at best with its settings.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Clock.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "sim/reader/EchoHandler.h"
#include "sim/reader/EmulatedReader.h"

namespace {

// Counts answers; one exchange at a time.
class Waiter : public pos::CommunicationCallBack {
public:
    void onSendOK() override {}
    void onProgress(const platform::Bytes&) override {}
    void onReceive(const platform::Bytes& data) override { finish(data.size(), true); }
    void onTimeout() override { finish(0, false); }
    void onError(int64_t, const std::string&) override { finish(0, false); }

    bool wait(size_t* bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
        done_ = false;
        *bytes = bytes_;
        return ok_;
    }

private:
    void finish(size_t bytes, bool ok) {
        std::lock_guard<std::mutex> guard(mutex_);
        done_ = true;
        ok_ = ok;
        bytes_ = bytes;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool ok_ = false;
    size_t bytes_ = 0;
};

double exchange(pos::BluetoothManager& manager, const std::shared_ptr<Waiter>& waiter, const platform::Bytes& command,
                int count) {
    const auto start = platform::Clock::now();
    for (int i = 0; i < count; ++i) {
        size_t bytes = 0;
        if (manager.exchangeData(command, 20000, waiter) != 0 || !waiter->wait(&bytes) || bytes != command.size()) {
            std::fprintf(stderr, "exchange %d failed\n", i);
            return -1;
        }
    }
    return platform::toSeconds(platform::Clock::now() - start);
}

}  // namespace

int main() {
    auto radio = platform::VirtualRadio::create();
    const auto settings = radio->settings();
    auto reader = sim::EmulatedReader::create();
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    radio->addPeripheral(reader);
    auto manager = pos::BluetoothManager::create(radio);
    if (manager->openDevice(reader->identifier().toString(), nullptr, 0) != 0) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    auto waiter = std::make_shared<Waiter>();
    const double interval = platform::toSeconds(settings.connectionInterval);

    // Round trips: a command, its acknowledgement and answer, and the answer's acknowledgement
    // need at least two connection events.
    constexpr int kRoundTrips = 40;
    const double roundTripTime = exchange(*manager, waiter, platform::Bytes{0x00, 0xB4, 0x01, 0x02, 0x90, 0x00},
                                          kRoundTrips);
    if (roundTripTime < 0) return 1;
    const double perRoundTrip = roundTripTime / kRoundTrips;
    std::printf("round trips per second: %.1f (%.2f ms each); best possible %.1f; ratio %.3f\n", 1 / perRoundTrip,
                perRoundTrip * 1000, 1 / (2 * interval), (2 * interval) / perRoundTrip);

    // Bulk: an 8000-byte command echoed back; each direction can carry at most packetsPerEvent
    // packets of MTU - 3 bytes per connection event.
    constexpr int kBulk = 5;
    const platform::Bytes bulk(8000, 0x5A);
    const double bulkTime = exchange(*manager, waiter, bulk, kBulk);
    if (bulkTime < 0) return 1;
    const double bytes = 2.0 * kBulk * static_cast<double>(bulk.size());
    const double radioRate = settings.packetsPerEvent * (settings.mtu - 3) / interval;
    const double bestTime = bytes / radioRate;
    std::printf("bulk throughput: %.0f bytes/s; radio's figure %.0f bytes/s each way; ratio %.3f\n", bytes / bulkTime,
                radioRate, bestTime / bulkTime);
    manager->closeDevice();
    return 0;
}
