#pragma once
// The reader's Bluetooth module as the phone's credit-burst driver meets it on the module
// command characteristic: the vendor enable (0x03) and burst enable (0x24) commands, burst
// events [status, 0x24, MTU (2 bytes), credits], and credits consumed by each piece written
// without response and given back as the module drains them. Scripts make it misbehave.
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/ble/BleTypes.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"

namespace sim {

class CreditModule {
public:
    static constexpr uint8_t kVendorEnable = 0x03;
    static constexpr uint8_t kBurstEnable = 0x24;

    enum class Script {
        Normal,            // an event with every credit, then top-ups
        NoEvent,           // burst enable is accepted but never answered
        ZeroCreditsFirst,  // the first event grants 0 credits; the credits follow after a pause
        BadStatus,         // events carry a failure status (0x01) and grant nothing usable
    };

    struct Config {
        uint8_t credits = 8;
        Script script = Script::Normal;
        platform::Duration topUpDelay = platform::milliseconds(30);
        platform::Duration zeroCreditsPause = platform::milliseconds(300);
    };

    struct Stats {
        bool vendorEnabled = false;
        bool burstActive = false;
        int events = 0;
        int creditsGranted = 0;
        int piecesConsumed = 0;
        int overruns = 0;     // pieces written while the phone held no credit
        int phoneCredits = 0; // credits the phone should hold now
    };

    struct Transport {
        std::function<bool(const platform::Bytes&)> sendEvent;  // notify on the module command
        std::function<uint16_t()> mtu;
        std::function<void(platform::Duration, std::function<void()>)> after;
    };

    CreditModule(Transport transport, Config config);

    // A write on the module command characteristic.
    platform::AttError commandWritten(const platform::Bytes& value);
    // A piece written on the send characteristic.
    void dataPieceWritten(platform::WriteType type);
    // The connection ended.
    void reset();
    Stats stats() const;
    void setScript(Script script);

private:
    void startBurst();
    void grant(int credits, uint8_t status = 0x00);
    void scheduleTopUp();

    Transport transport_;
    Config config_;
    mutable std::mutex mutex_;
    Stats stats_;
    int toReturn_ = 0;
    bool topUpScheduled_ = false;
    uint64_t generation_ = 0;  // bumped by reset, so that old timers do nothing
};

}  // namespace sim
