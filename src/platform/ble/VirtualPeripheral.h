#pragma once
// A peripheral that lives on a VirtualRadio in this process: its advertisement, its GATT
// table and the attribute server's behaviour. Subclasses (test peers) override the
// on... hooks, which run on the radio's thread one at a time, and act through the
// thread-safe operations below. Characteristic UUIDs must be unique within one peripheral.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ble/BleTypes.h"
#include "platform/ble/BleUUID.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"

namespace platform {

class VirtualRadio;

struct GattCharacteristicSpec {
    BleUUID uuid;
    uint32_t properties = 0;  // CharacteristicProperty bits
    Bytes value;              // what the default onRead answers
};

struct GattServiceSpec {
    BleUUID uuid;
    std::vector<GattCharacteristicSpec> characteristics;
};

class VirtualPeripheral : public std::enable_shared_from_this<VirtualPeripheral> {
public:
    struct Config {
        BleUUID identifier = BleUUID::random();
        std::optional<std::string> name;       // the device name (Peripheral::name)
        std::optional<std::string> localName;  // the advertised local name
        std::vector<BleUUID> advertisedServices;
        int rssi = -60;
        bool connectable = true;
        uint16_t maxMtu = 517;  // the connection's ATT MTU is the smaller of this and the radio's
        std::vector<GattServiceSpec> services;
    };

    explicit VirtualPeripheral(Config config);
    virtual ~VirtualPeripheral() = default;

    const Config& config() const { return config_; }
    const BleUUID& identifier() const { return config_.identifier; }
    const GattCharacteristicSpec* findCharacteristic(const BleUUID& uuid) const;

    // Thread-safe. Queues a notification to the connected central; false when not connected
    // or the central has not switched notifications on for the characteristic. A value
    // longer than the ATT MTU - 3 is cut to that length, as on air.
    bool notify(const BleUUID& characteristic, const Bytes& value);
    // Thread-safe. Ends the connection from this side (the central hears PeripheralDisconnected).
    void disconnect();
    bool isConnected() const;
    bool isSubscribed(const BleUUID& characteristic) const;
    // The connection's ATT MTU; 0 when not connected.
    uint16_t mtu() const;
    // Thread-safe. Runs the work on the radio's thread after a logical delay (dropped when the
    // peripheral has left the radio).
    void after(Duration delay, std::function<void()> work);
    void post(std::function<void()> work) { after(Duration::zero(), std::move(work)); }
    std::shared_ptr<VirtualRadio> radio() const;

protected:
    // Hooks, called on the radio's thread.
    virtual void onConnect() {}
    virtual void onDisconnect() {}
    // The default answers the characteristic's static value.
    virtual AttError onRead(const BleUUID& characteristic, Bytes& value);
    virtual AttError onWrite(const BleUUID& /*characteristic*/, const Bytes& /*value*/, WriteType /*type*/) {
        return AttError::Success;
    }
    virtual void onSubscriptionChanged(const BleUUID& /*characteristic*/, bool /*subscribed*/) {}

private:
    friend class VirtualRadio;
    void attach(const std::shared_ptr<VirtualRadio>& radio);
    void setConnection(uint16_t mtu);  // 0: none
    void setSubscribed(const BleUUID& characteristic, bool subscribed);

    Config config_;
    mutable std::mutex mutex_;
    std::weak_ptr<VirtualRadio> radio_;
    uint16_t mtu_ = 0;
    std::set<BleUUID> subscribed_;
};

}  // namespace platform
