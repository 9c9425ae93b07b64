// Prints the virtual radio's throughput for writes without response as a ratio of the
// theoretical maximum (packets per connection event x (MTU - 3) bytes per connection
// interval), for MTU 23 and 185 at a 15 ms connection interval.
#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/ble/CentralManager.h"
#include "platform/ble/CentralManagerDelegate.h"
#include "platform/ble/Characteristic.h"
#include "platform/ble/Peripheral.h"
#include "platform/ble/PeripheralDelegate.h"
#include "platform/ble/Service.h"
#include "platform/ble/VirtualPeripheral.h"
#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/RunLoop.h"

using namespace platform;

namespace {

const BleUUID kService("FFF0");
const BleUUID kSink("FFF1");

// Peripheral end of the link: it adds up the bytes of each write and keeps none of the data, so
// measure can tell how much has arrived.
class Sink : public VirtualPeripheral {
public:
    explicit Sink(Config config) : VirtualPeripheral(std::move(config)) {}
    // Atomic, so measure may poll it whichever thread onWrite runs on.
    std::atomic<size_t> received{0};

protected:
    AttError onWrite(const BleUUID&, const Bytes& value, WriteType) override {
        received += value.size();
        return AttError::Success;
    }
};

// Turns the callbacks into counts that measure polls through wait. Each measure call makes a new
// one, so a count above zero belongs to that run.
class Counter : public CentralManagerDelegate, public PeripheralDelegate {
public:
    std::atomic<int> states{0}, connects{0}, services{0}, characteristics{0};
    void centralManagerDidUpdateState(const std::shared_ptr<CentralManager>&) override { ++states; }
    void centralManagerDidConnectPeripheral(const std::shared_ptr<CentralManager>&,
                                            const std::shared_ptr<Peripheral>&) override { ++connects; }
    void peripheralDidDiscoverServices(const std::shared_ptr<Peripheral>&, const std::optional<Error>&) override {
        ++services;
    }
    void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral>&,
                                                        const std::shared_ptr<Service>&,
                                                        const std::optional<Error>&) override {
        ++characteristics;
    }
};

// Keeps the main run loop turning until the predicate holds, with a 30 second limit; measure gives
// up with -1 when this returns false.
bool wait(const std::function<bool()>& predicate) {
    return RunLoop::main()->runUntil(predicate, seconds(30));
}

// Returns achieved / theoretical, or a negative value on failure.
double measure(uint16_t mtu, size_t totalBytes) {
    VirtualRadio::Settings settings;
    settings.mtu = mtu;
    settings.connectionInterval = milliseconds(15);
    auto radio = VirtualRadio::create(settings);
    VirtualPeripheral::Config config;
    config.services = {GattServiceSpec{kService, {{kSink, CharacteristicProperty::WriteWithoutResponse, {}}}}};
    auto sink = std::make_shared<Sink>(config);
    radio->addPeripheral(sink);

    auto counter = std::make_shared<Counter>();
    auto central = CentralManager::create(counter, nullptr, radio);
    if (!wait([&] { return counter->states > 0; })) return -1;
    auto peripheral = central->retrievePeripheralsWithIdentifiers({sink->identifier()}).at(0);
    // Set before discovery begins, since the counts that the next two waits poll are raised by
    // these delegate callbacks.
    peripheral->setDelegate(counter);
    central->connect(peripheral);
    if (!wait([&] { return counter->connects > 0; })) return -1;
    peripheral->discoverServices({});
    if (!wait([&] { return counter->services > 0; })) return -1;
    peripheral->discoverCharacteristics({}, peripheral->services().at(0));
    if (!wait([&] { return counter->characteristics > 0; })) return -1;
    auto characteristic = peripheral->services()[0]->findCharacteristic(kSink);

    size_t piece = peripheral->maximumWriteValueLength(WriteType::WithoutResponse);
    // The clock starts after connection and discovery, so their time does not lower the ratio.
    TimePoint start = Clock::now();
    size_t sent = 0;
    while (sent < totalBytes) {
        // Writes in bursts while the peripheral accepts more, then turns the run loop before
        // asking again. Whole pieces are sent, so the total can overshoot: 60000 bytes in 182-byte
        // pieces take 330 writes, 60060 bytes.
        while (sent < totalBytes && peripheral->canSendWriteWithoutResponse()) {
            peripheral->writeValue(Bytes(piece, 0x55), characteristic, WriteType::WithoutResponse);
            sent += piece;
        }
        RunLoop::main()->runOnce(milliseconds(1));
    }
    // The loop above ends once the last piece is handed over, not when it arrives, so the time
    // runs on until the sink has counted the requested total.
    if (!wait([&] { return sink->received >= totalBytes; })) return -1;
    double elapsed = toSeconds(Clock::now() - start);
    double achieved = static_cast<double>(sink->received.load()) / elapsed;
    // A write without response spends 3 bytes of the MTU on its opcode and attribute handle. At
    // MTU 23 that leaves 20 bytes, so each packet per event adds 20 / 0.015 s, about 1333 bytes
    // per second.
    double theoretical = settings.packetsPerEvent * (mtu - 3.0) / toSeconds(settings.connectionInterval);
    central->cancelPeripheralConnection(peripheral);
    return achieved / theoretical;
}

}  // namespace

int main() {
    for (uint16_t mtu : {uint16_t{23}, uint16_t{185}}) {
        // The larger MTU gets a larger total, so both runs span hundreds of packets: 8000 / 20 is
        // 400, and 60000 / 182 rounds up to 330.
        double ratio = measure(mtu, mtu == 23 ? 8000 : 60000);
        if (ratio < 0) {
            std::printf("MTU %u: failed\n", mtu);
            return 1;
        }
        std::printf("MTU %3u, 15 ms interval: throughput %.2f of the theoretical maximum\n", mtu, ratio);
    }
    return 0;
}
