#pragma once
// A bare central for testing the emulated reader from the phone's side: scan, connect and
// discover, the module's enable commands and credit events, pieces paced by credits, and
// the reader's frames reassembled from the receive characteristic's notifications.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/ble/CentralManagerDelegate.h"
#include "platform/ble/Characteristic.h"
#include "platform/ble/Peripheral.h"
#include "platform/ble/PeripheralDelegate.h"
#include "platform/ble/Service.h"
#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/DispatchQueue.h"
#include "sim/reader/LinkFrame.h"
#include "sim/reader/LinkFrameAssembler.h"

namespace readertest {

using namespace platform;

struct Found {
    std::shared_ptr<Peripheral> peripheral;
    AdvertisementData advertisement;
    int rssi = 0;
};

class RawPhone : public CentralManagerDelegate,
                 public PeripheralDelegate,
                 public std::enable_shared_from_this<RawPhone> {
public:
    static std::shared_ptr<RawPhone> create(std::shared_ptr<VirtualRadio> radio,
                                            std::shared_ptr<DispatchQueue> queue = nullptr);

    // Drives the main run loop until the predicate holds (logical time-out).
    static bool waitUntil(const std::function<bool()>& predicate, Duration timeout = seconds(5));

    bool waitPoweredOn();
    // Scans until `expected` peripherals were found or `timeout` passed, and gives what it found.
    std::vector<Found> scan(size_t expected, Duration timeout = seconds(30));
    // Connects and discovers every service and characteristic.
    bool connect(const BleUUID& identifier);
    void disconnect();
    bool isConnected() const { return peripheral_ && peripheral_->isConnected(); }
    std::shared_ptr<Peripheral> peripheral() const { return peripheral_; }
    std::shared_ptr<Characteristic> characteristic(const BleUUID& uuid) const;

    bool subscribe(const BleUUID& uuid);
    bool writeWithResponse(const BleUUID& uuid, const Bytes& value);
    std::optional<Bytes> read(const BleUUID& uuid);

    // Notifications on the receive channel and the module command, then 0x03 and 0x24.
    bool enableModule();
    std::vector<Bytes> moduleEvents() const;
    // Credits as the phone's driver counts them (nothing before the first sound event).
    std::optional<int> credits() const;
    uint16_t moduleMtu() const;

    // Writes the bytes to the send channel: with credits, pieces of MTU - 3 without response,
    // one credit each, waiting for credits when none are left; without the burst scheme,
    // pieces of 20 bytes with response. False when a wait times out.
    bool sendPaced(const Bytes& data, Duration timeout = seconds(10));
    bool sendFrame(const sim::LinkFrame& frame, Duration timeout = seconds(10)) {
        return sendPaced(frame.encode(), timeout);
    }

    // Reader frames received, in order; `bad` counts frames refused by their check byte.
    std::vector<sim::LinkFrame> frames() const;
    bool waitForFrames(size_t count, Duration timeout = seconds(5));
    int badFrames() const;
    std::vector<Bytes> notifications(const BleUUID& uuid) const;
    int disconnects() const;
    std::optional<Error> lastDisconnectError() const;

    void centralManagerDidUpdateState(const std::shared_ptr<CentralManager>& central) override;
    void centralManagerDidDiscoverPeripheral(const std::shared_ptr<CentralManager>& central,
                                             const std::shared_ptr<Peripheral>& peripheral,
                                             const AdvertisementData& advertisement, int rssi) override;
    void centralManagerDidConnectPeripheral(const std::shared_ptr<CentralManager>& central,
                                            const std::shared_ptr<Peripheral>& peripheral) override;
    void centralManagerDidDisconnectPeripheral(const std::shared_ptr<CentralManager>& central,
                                               const std::shared_ptr<Peripheral>& peripheral,
                                               const std::optional<Error>& error) override;
    void peripheralDidDiscoverServices(const std::shared_ptr<Peripheral>& peripheral,
                                       const std::optional<Error>& error) override;
    void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral>& peripheral,
                                                        const std::shared_ptr<Service>& service,
                                                        const std::optional<Error>& error) override;
    void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<Peripheral>& peripheral,
                                                   const std::shared_ptr<Characteristic>& characteristic,
                                                   const std::optional<Error>& error) override;
    void peripheralDidWriteValueForCharacteristic(const std::shared_ptr<Peripheral>& peripheral,
                                                  const std::shared_ptr<Characteristic>& characteristic,
                                                  const std::optional<Error>& error) override;
    void peripheralDidUpdateNotificationStateForCharacteristic(const std::shared_ptr<Peripheral>& peripheral,
                                                               const std::shared_ptr<Characteristic>& characteristic,
                                                               const std::optional<Error>& error) override;

private:
    RawPhone() : assembler_(seconds(2)) {}
    bool waitCount(const int& counter, int target, Duration timeout = seconds(5)) const;
    int counter(const int& value) const;

    std::shared_ptr<CentralManager> central_;
    std::shared_ptr<Peripheral> peripheral_;

    mutable std::mutex mutex_;
    bool poweredOn_ = false;
    std::vector<Found> found_;
    int connects_ = 0;
    int disconnects_ = 0;
    std::optional<Error> disconnectError_;
    int servicesFound_ = 0;
    int characteristicsFound_ = 0;
    int writeAnswers_ = 0;
    std::optional<Error> writeError_;
    int notifyAnswers_ = 0;
    int reads_ = 0;
    std::optional<Bytes> readValue_;
    std::vector<std::pair<BleUUID, Bytes>> notifications_;
    std::vector<Bytes> moduleEvents_;
    std::optional<int> credits_;
    uint16_t moduleMtu_ = 0;
    sim::LinkFrameAssembler assembler_;
    std::vector<sim::LinkFrame> frames_;
    int badFrames_ = 0;
};

}  // namespace readertest
