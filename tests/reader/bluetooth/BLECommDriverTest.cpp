// test-labels: threads
// The synchronous BLE facade and its credit-burst driver against a small module on a radio.
#include "reader/bluetooth/BLECommDriver.h"

#include "reader/bluetooth/BLEClientDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/KLEnvUtil.h"
#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/DeviceSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "sim/reader/EmulatedReader.h"
#include "support/LinkTestSupport.h"
#include "support/MiniModulePeripheral.h"

using linktest::MiniModulePeripheral;
using platform::Bytes;

namespace {

constexpr const char* kReceive = "49535343-1E4D-4BD9-BA61-23C647249616";
constexpr const char* kSend = "49535343-8841-43F4-A8D4-ECBE34729BB3";
const pos::BLEDeviceInfo::ConnectRequest kRequest{{"49535343-FE7D-4AE5-8FA9-9FAFD205E455", {kReceive, kSend}}};

struct Delegate : pos::BLECommDriverDelegate {
    std::mutex mutex;
    std::vector<Bytes> received;
    std::vector<std::pair<int64_t, std::string>> errors;
    void scanComplete(const std::vector<pos::BLEDevice>&) override {}
    void scanSingleDevice(const pos::BLEDevice&) override {}
    void recvData(const Bytes& data, const std::string&) override {
        std::lock_guard<std::mutex> guard(mutex);
        received.push_back(data);
    }
    void onError(int64_t code, const std::string& message) override {
        std::lock_guard<std::mutex> guard(mutex);
        errors.emplace_back(code, message);
    }
    size_t errorCount() {
        std::lock_guard<std::mutex> guard(mutex);
        return errors.size();
    }
    std::vector<int64_t> errorCodes() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<int64_t> codes;
        for (const auto& error : errors) codes.push_back(error.first);
        return codes;
    }
};

class BLECommDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        pos::RLogCtrl::switchLog(std::getenv("LINK_LOG") != nullptr);
        platform::Clock::setTimeScale(0.2);
        platform::Timeout::setRealTime(true);  // the reader's acknowledgements and answers keep their length
        radio = platform::VirtualRadio::create();
    }
    void TearDown() override {
        driver.reset();
        radio->removeAllPeripherals();
        platform::Clock::setTimeScale(1.0);
        platform::Timeout::setRealTime(false);
    }
    std::shared_ptr<MiniModulePeripheral> addModule(MiniModulePeripheral::Options options) {
        auto module = std::make_shared<MiniModulePeripheral>(std::move(options));
        radio->addPeripheral(module);
        return module;
    }
    std::shared_ptr<platform::VirtualRadio> radio;
    Delegate delegate;
    std::unique_ptr<pos::BLECommDriver> driver;
};

}  // namespace

TEST_F(BLECommDriverTest, InitializeWithBluetoothOffFails) {
    radio->setPoweredOn(false);
    driver = std::make_unique<pos::BLECommDriver>(&delegate, 2, radio);
    EXPECT_FALSE(driver->initialize());
    EXPECT_EQ(driver->getLastError().code, 3);
    EXPECT_EQ(driver->getLastError().domain, "Bluetooth is currently powered off.");
}

TEST_F(BLECommDriverTest, ConnectsListensSendsAndReceives) {
    auto module = addModule({});
    driver = std::make_unique<pos::BLECommDriver>(&delegate, 2, radio);
    ASSERT_TRUE(driver->initialize());
    const std::string id = module->identifier().toString();
    ASSERT_TRUE(driver->connectDevice(id, kRequest, 5));
    EXPECT_TRUE(driver->isConnected());
    EXPECT_TRUE(driver->connectDevice(id, kRequest, 5));  // the same device: at once
    ASSERT_TRUE(driver->registerListenerForChannel(std::string(kReceive), 5));
    // Already notifying: refused by the driver without waiting.
    EXPECT_FALSE(driver->registerListenerForChannel(std::string(kReceive), 5));
    EXPECT_EQ(driver->getLastError().code, 9);

    const Bytes body(300, 0x5A);  // longer than one piece
    Bytes frame{0x02, 'D', 0x00, 0x01, 0x01, 0x2C};
    frame.insert(frame.end(), body.begin(), body.end());
    uint8_t check = 0;
    for (size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
    frame.push_back(check);
    frame.push_back(0x03);
    ASSERT_TRUE(driver->sendData(frame, std::string(kSend)));
    ASSERT_TRUE(linktest::waitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(delegate.mutex);
            size_t bytes = 0;
            for (const auto& piece : delegate.received) bytes += piece.size();
            return bytes >= 8 + 8 + 300;
        },
        platform::seconds(10)));
    EXPECT_EQ(module->dataFramesReceived(), 1);

    driver->disconnectDevice();
    EXPECT_FALSE(driver->isConnected());
    EXPECT_EQ(delegate.errorCount(), 0u);  // a requested disconnection is not reported
}

TEST_F(BLECommDriverTest, AMissingCharacteristicFailsTheConnect) {
    MiniModulePeripheral::Options options;
    options.withReceiveChannel = false;
    auto module = addModule(options);
    driver = std::make_unique<pos::BLECommDriver>(&delegate, 2, radio);
    ASSERT_TRUE(driver->initialize());
    // The driver's own discovery finds the service but not every characteristic it asked for.
    EXPECT_FALSE(driver->connectDevice(module->identifier().toString(), kRequest, 5));
    EXPECT_FALSE(driver->isConnected());
    EXPECT_EQ(driver->getLastError().code, 7);
    EXPECT_EQ(driver->getLastError().domain, "not all characteristics have been found.");
    // The half-made connection is cancelled, not left holding the reader.
    EXPECT_TRUE(linktest::waitUntil([&] { return !module->isConnected(); }, platform::seconds(5)));
}

TEST_F(BLECommDriverTest, ASecondDeviceIsRefusedWithCode13AndALossIsReportedWith16) {
    auto first = addModule({});
    MiniModulePeripheral::Options other;
    other.name = "R8-OTHER";
    auto second = addModule(other);
    driver = std::make_unique<pos::BLECommDriver>(&delegate, 2, radio);
    ASSERT_TRUE(driver->initialize());
    ASSERT_TRUE(driver->connectDevice(first->identifier().toString(), kRequest, 5));
    EXPECT_FALSE(driver->connectDevice(second->identifier().toString(), kRequest, 5));
    EXPECT_EQ(driver->getLastError().code, 13);
    first->disconnect();  // the reader ends the link
    ASSERT_TRUE(linktest::waitUntil([&] { return delegate.errorCount() == 1; }, platform::seconds(5)));
    EXPECT_EQ(delegate.errors[0].first, 16);
    EXPECT_FALSE(driver->isConnected());
}

// A connect that times out (code 14) does not stop the connection under way; when it completes
// late nobody waits for it, so it is ended at once instead of holding the reader, and the next
// connect finds the phone free.
TEST_F(BLECommDriverTest, AConnectionCompletingAfterItsTimeOutIsEnded) {
    platform::Timeout::setRealTime(false);  // the connection's time-out itself is timed here
    auto module = addModule({});
    driver = std::make_unique<pos::BLECommDriver>(&delegate, 2, radio);
    ASSERT_TRUE(driver->initialize());
    auto slow = radio->settings();
    slow.latency = platform::seconds(0.4);
    radio->setSettings(slow);
    const std::string id = module->identifier().toString();
    EXPECT_FALSE(driver->connectDevice(id, kRequest, 0.5));
    EXPECT_EQ(driver->getLastError().code, 14);
    // Long enough for the late connection, its discovery and its end, several times over.
    EXPECT_TRUE(linktest::waitUntil([&] { return module->isConnected(); }, platform::seconds(10)));
    EXPECT_TRUE(linktest::waitUntil([&] { return !module->isConnected(); }, platform::seconds(20)));
    EXPECT_FALSE(driver->isConnected());

    slow.latency = platform::Duration::zero();
    radio->setSettings(slow);
    platform::Timeout::setRealTime(true);
    MiniModulePeripheral::Options other;
    other.name = "R8-OTHER";
    auto second = addModule(other);
    EXPECT_TRUE(driver->connectDevice(second->identifier().toString(), kRequest, 5));
}

// The vendor driver switches to writes without response and a faster link only on a system
// of 6.0 or later and a module whose FLASH_VER != 0 and FLASH_SUB_VER >= 3.
TEST_F(BLECommDriverTest, FirmwareRevisionSwitchesWriteModeAndSpeed) {
    struct Case {
        const char* system;
        const char* revision;
        uint64_t speed;
        int32_t bst;
    };
    const Case cases[] = {
        {"9.3", "A935", 5120, 0}, {"9.3", "0935", 307, 1}, {"9.3", "A925", 307, 1}, {"9.3", "A9", 307, 1},
        {"6.1", "A935", 2048, 0}, {"6.1", "0935", 307, 1}, {"5.1", "A935", 102, 1}, {"5.1", "0935", 102, 1},
    };
    for (const auto& c : cases) {
        const std::string previous = platform::DeviceSettings::setSystemVersion(c.system);
        MiniModulePeripheral::Options options;
        options.firmwareRevision = c.revision;
        auto module = addModule(options);
        Delegate local;
        pos::BLECommDriver facade(&local, 2, radio);
        ASSERT_TRUE(facade.initialize());
        const bool connected = facade.connectDevice(module->identifier().toString(), kRequest, 5);
        EXPECT_TRUE(connected) << c.system << " " << c.revision;
        if (connected) {
            EXPECT_TRUE(linktest::waitUntil([&] { return facade.getCurrentSpeed() == c.speed; }, platform::seconds(2)))
                << c.system << " " << c.revision << " speed " << facade.getCurrentSpeed();
            EXPECT_EQ(facade.mDeviceInfo()->BST(), c.bst) << c.system << " " << c.revision;
        }
        facade.destroy();
        radio->removeAllPeripherals();
        platform::DeviceSettings::setSystemVersion(previous);
    }
}

// The base driver (mode 1) writes with response in pieces of 20 bytes, each after the previous
// piece's response; the speed-up driver (mode 0) writes the same pieces without response.
TEST_F(BLECommDriverTest, BaseAndSpeedUpDriversWriteTwentyBytePieces) {
    const float system = pos::KLEnvUtil::systemVersion();
    for (int mode : {1, 0}) {
        auto module = addModule({});
        Delegate local;
        pos::BLECommDriver facade(&local, mode, radio);
        ASSERT_TRUE(facade.initialize());
        ASSERT_TRUE(facade.connectDevice(module->identifier().toString(), kRequest, 5));
        const Bytes block(45, 0x44);
        ASSERT_TRUE(facade.sendData(block, std::string(kSend)));
        const auto type =
            (mode == 0 && system >= 6.0f) ? platform::WriteType::WithoutResponse : platform::WriteType::WithResponse;
        EXPECT_TRUE(linktest::waitUntil([&] { return module->pieces(type).size() == 3; }, platform::seconds(5)))
            << "mode " << mode;
        EXPECT_EQ(module->pieces(type), (std::vector<size_t>{20, 20, 5})) << "mode " << mode;
        facade.destroy();
        radio->removeAllPeripherals();
    }
}

// Before it hangs up, the phone gives the module time to drain the pieces it still holds (its
// credits not all back), at most ten pauses of 0.3 s; with the credits back it does not wait.
TEST_F(BLECommDriverTest, DisconnectWaitsBrieflyForOutstandingCredits) {
    if (pos::KLEnvUtil::systemVersion() < 6.0f) GTEST_SKIP() << "no writes without response";
    // Real time: the bounds below are seconds that a loaded machine must not eat into.
    platform::Clock::setTimeScale(1.0);
    struct Case {
        const char* name;
        platform::Duration topUpDelay;
        double atLeast;
        double below;
    };
    const Case cases[] = {
        {"credits held back", platform::seconds(60), 2.9, 6.0},
        {"credits returned", platform::milliseconds(30), 0.0, 2.4},
    };
    for (const auto& c : cases) {
        sim::EmulatedReader::Config config;
        config.module.topUpDelay = c.topUpDelay;
        auto reader = sim::EmulatedReader::create(config);
        radio->addPeripheral(reader);
        Delegate local;
        pos::BLECommDriver facade(&local, 2, radio);
        ASSERT_TRUE(facade.initialize());
        ASSERT_TRUE(facade.connectDevice(reader->identifier().toString(), kRequest, 5)) << c.name;
        ASSERT_TRUE(
            linktest::waitUntil([&] { return reader->moduleStats().burstActive && facade.mDeviceInfo()->BST() == 0; },
                                platform::seconds(5)))
            << c.name;
        ASSERT_TRUE(facade.sendData(Bytes(400, 0x11), std::string(kSend)));  // three pieces of 182 bytes
        ASSERT_TRUE(linktest::waitUntil([&] { return reader->piecesWithoutResponse() == 3; }, platform::seconds(5)))
            << c.name;
        const auto start = platform::Clock::now();
        facade.disconnectDevice();
        const double took = platform::toSeconds(platform::Clock::now() - start);
        EXPECT_GE(took, c.atLeast) << c.name;
        EXPECT_LT(took, c.below) << c.name;
        EXPECT_TRUE(linktest::waitUntil([&] { return !reader->isConnected(); }, platform::seconds(5))) << c.name;
        facade.destroy();
        radio->removeAllPeripherals();
    }
}

namespace {

// Holds the driver's send task at its `pass`-th pass of a test probe (the start of a pause, a
// wake while waiting for a write response, or a piece about to be written), as a busy machine
// leaves a thread unscheduled, until the test lets it go.
class SendTaskHold {
public:
    using ProbeSetter = void (pos::BLEClientDriver::*)(std::function<void()>);
    SendTaskHold(pos::BLEClientDriver& driver, ProbeSetter setter, int pass = 1)
        : driver_(driver), setter_(setter), state_(std::make_shared<State>()) {
        state_->passesLeft = pass;
        (driver_.*setter_)([state = state_] { state->holdOnce(); });
    }
    ~SendTaskHold() {
        release();
        (driver_.*setter_)(nullptr);
    }
    bool waitUntilHeld(platform::Duration timeout) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->changed.wait_for(lock, platform::Clock::realDuration(timeout), [&] { return state_->held; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int passesLeft = 1;
        bool held = false;
        bool released = false;
        void holdOnce() {
            std::unique_lock<std::mutex> lock(mutex);
            if (held || --passesLeft > 0) return;
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
    };
    pos::BLEClientDriver& driver_;
    ProbeSetter setter_;
    std::shared_ptr<State> state_;  // shared with the probe, which may outlive the hold by a call
};

// Hangs up once, on the first piece written with response, before that piece's response.
class HangUpOnWriteModule : public MiniModulePeripheral {
public:
    using MiniModulePeripheral::MiniModulePeripheral;

protected:
    platform::AttError onWrite(const platform::BleUUID& characteristic, const Bytes& value,
                               platform::WriteType type) override {
        const auto result = MiniModulePeripheral::onWrite(characteristic, value, type);
        if (characteristic == platform::BleUUID(kSend) && type == platform::WriteType::WithResponse &&
            !hungUp_.exchange(true))
            disconnect();
        return result;
    }

private:
    std::atomic<bool> hungUp_{false};
};

// Keeps the bytes written on the send characteristic by the connection they came on (1 for
// the first).
class LinkRecordingModule : public MiniModulePeripheral {
public:
    using MiniModulePeripheral::MiniModulePeripheral;
    // How many bytes of value `fill` reached the module on connection `link`.
    size_t bytesOn(int link, uint8_t fill) {
        std::lock_guard<std::mutex> guard(mutex_);
        size_t count = 0;
        for (const auto& [on, piece] : written_)
            if (on == link) count += static_cast<size_t>(std::count(piece.begin(), piece.end(), fill));
        return count;
    }

protected:
    void onConnect() override {
        std::lock_guard<std::mutex> guard(mutex_);
        ++links_;
    }
    platform::AttError onWrite(const platform::BleUUID& characteristic, const Bytes& value,
                               platform::WriteType type) override {
        if (characteristic == platform::BleUUID(kSend)) {
            std::lock_guard<std::mutex> guard(mutex_);
            written_.emplace_back(links_, value);
        }
        return MiniModulePeripheral::onWrite(characteristic, value, type);
    }

private:
    std::mutex mutex_;
    int links_ = 0;
    std::vector<std::pair<int, Bytes>> written_;
};

}  // namespace

// A piece whose write response never comes because the reader hung up, and the send task,
// woken by the hang-up, gets to look only once the link is made again: the hang-up still ends
// that block at once instead of leaving the task in its 10-second wait for a response the new
// link never sends, and the rest of the block is dropped. The next block goes out whole and
// promptly.
TEST_F(BLECommDriverTest, AHangUpDuringAWriteDropsTheBlockAtOnce) {
    auto module = std::make_shared<HangUpOnWriteModule>(MiniModulePeripheral::Options{});
    radio->addPeripheral(module);
    driver = std::make_unique<pos::BLECommDriver>(&delegate, 1, radio);
    ASSERT_TRUE(driver->initialize());
    const std::string id = module->identifier().toString();
    ASSERT_TRUE(driver->connectDevice(id, kRequest, 5));
    SendTaskHold hold(*driver->BLEDriver(), &pos::BLEClientDriver::setSendWakeProbe);
    ASSERT_TRUE(driver->sendData(Bytes(45, 0x44), std::string(kSend)));
    ASSERT_TRUE(hold.waitUntilHeld(platform::seconds(10))) << "the send task never woke from its wait";
    ASSERT_TRUE(linktest::waitUntil([&] { return delegate.errorCount() == 1; }, platform::seconds(10)));
    EXPECT_EQ(delegate.errors[0].first, 16);
    ASSERT_TRUE(driver->connectDevice(id, kRequest, 5));
    hold.release();

    const auto start = platform::Clock::now();
    ASSERT_TRUE(driver->sendData(Bytes(45, 0x55), std::string(kSend)));
    EXPECT_TRUE(linktest::waitUntil([&] { return module->pieces(platform::WriteType::WithResponse).size() == 4; },
                                    platform::seconds(20)));
    // Well short of the 10-second wait, which lasts 10 real seconds (50 logical) here.
    EXPECT_LT(platform::toSeconds(platform::Clock::now() - start), 25.0);
    EXPECT_EQ(module->pieces(platform::WriteType::WithResponse), (std::vector<size_t>{20, 20, 20, 5}));
}

// A send task held between its last look at the link and the write of a piece, while the
// reader hangs up and the link is made again, drops the rest of its block when let go instead
// of writing it on the new link, where the reader would get the middle of a block whose start
// it never saw. The loss is reported once, and the next block goes out whole on the new link.
// Each driver's send road is held at its second piece, after the first went out.
TEST_F(BLECommDriverTest, ABlockHeldAcrossAReconnectionNeverWritesOnTheNewLink) {
    if (pos::KLEnvUtil::systemVersion() < 6.0f) GTEST_SKIP() << "no writes without response";
    struct Case {
        const char* name;
        int mode;
        const char* firmware;
        int32_t bst;  // the write mode the link settles in: 1 with response, 0 without
    };
    const Case cases[] = {
        {"base driver", 1, "0000", 1},
        {"speed-up driver", 0, "0000", 0},
        {"credit driver", 2, "A935", 0},
        {"credit driver with acknowledgements", 3, "A935", 0},
    };
    constexpr uint8_t kOld = 0xAA;
    constexpr uint8_t kNew = 0xBB;
    for (const auto& c : cases) {
        MiniModulePeripheral::Options options;
        options.firmwareRevision = c.firmware;
        auto module = std::make_shared<LinkRecordingModule>(options);
        radio->addPeripheral(module);
        Delegate local;
        pos::BLECommDriver facade(&local, c.mode, radio);
        ASSERT_TRUE(facade.initialize()) << c.name;
        const std::string id = module->identifier().toString();
        auto connect = [&] {
            return facade.connectDevice(id, kRequest, 5) &&
                   linktest::waitUntil([&] { return facade.mDeviceInfo()->BST() == c.bst; }, platform::seconds(5));
        };
        ASSERT_TRUE(connect()) << c.name;
        SendTaskHold hold(*facade.BLEDriver(), &pos::BLEClientDriver::setSendWriteProbe, 2);
        ASSERT_TRUE(facade.sendData(Bytes(400, kOld), std::string(kSend))) << c.name;
        ASSERT_TRUE(hold.waitUntilHeld(platform::seconds(10))) << c.name << ": no second piece";
        ASSERT_TRUE(linktest::waitUntil([&] { return module->bytesOn(1, kOld) > 0; }, platform::seconds(5)))
            << c.name << ": the first piece never reached the first link";
        module->disconnect();
        ASSERT_TRUE(linktest::waitUntil([&] { return local.errorCount() == 1; }, platform::seconds(5))) << c.name;
        ASSERT_TRUE(connect()) << c.name;
        hold.release();

        ASSERT_TRUE(facade.sendData(Bytes(45, kNew), std::string(kSend))) << c.name;
        ASSERT_TRUE(linktest::waitUntil([&] { return module->bytesOn(2, kNew) == 45; }, platform::seconds(10)))
            << c.name << ": the new block never went out whole";
        EXPECT_EQ(module->bytesOn(2, kOld), 0u) << c.name;
        EXPECT_EQ(local.errorCodes(), std::vector<int64_t>{16}) << c.name;
        facade.destroy();
        radio->removeAllPeripherals();
    }
}

TEST(BLEClientDriverTest, AConcurrentCallbackQueueIsRefused) {
    auto driver = std::make_shared<pos::BLEClientDriver>(nullptr, platform::VirtualRadio::create());
    EXPECT_THROW(driver->Initialize(2), std::invalid_argument);
    driver->Release();
    driver->FlushDeliverData();  // after a release: only logged
    EXPECT_EQ(driver->GetCurrentSpeed(nullptr), 307u);
}

// A connection lost and made again while the send task is not running (between two looks at
// the credits of a block) still ends that block: the task does not go on testing the credits
// of the gone module for its full three seconds, so the first block after reconnecting goes
// out promptly.
TEST_F(BLECommDriverTest, ALossWhileWaitingForCreditsDropsTheBlockAtOnce) {
    if (pos::KLEnvUtil::systemVersion() < 6.0f) GTEST_SKIP() << "no writes without response";
    // Real time: the reconnection's time-out and the bounds below are seconds a loaded machine
    // must be given; the held block this catches would take its full three seconds of checks.
    platform::Clock::setTimeScale(1.0);
    sim::EmulatedReader::Config config;
    config.module.script = sim::CreditModule::Script::ZeroCreditsFirst;
    config.module.zeroCreditsPause = platform::seconds(600);  // the first connection gets no credit
    auto reader = sim::EmulatedReader::create(config);
    radio->addPeripheral(reader);
    driver = std::make_unique<pos::BLECommDriver>(&delegate, 2, radio);
    ASSERT_TRUE(driver->initialize());
    const std::string id = reader->identifier().toString();
    auto burstReady = [&] {
        return linktest::waitUntil(
            [&] {
                auto device = driver->mDeviceInfo();
                return reader->moduleStats().burstActive && device && device->BST() == 0;
            },
            platform::seconds(5));
    };
    ASSERT_TRUE(driver->connectDevice(id, kRequest, 5));
    ASSERT_TRUE(burstReady()) << "the module's burst mode never came on";
    SendTaskHold hold(*driver->BLEDriver(), &pos::BLEClientDriver::setSendPauseProbe);
    ASSERT_TRUE(driver->sendData(Bytes(400, 0x11), std::string(kSend)));  // waits for a credit
    ASSERT_TRUE(hold.waitUntilHeld(platform::seconds(10))) << "the block never paused for a credit";
    radio->dropConnection(reader->identifier());
    ASSERT_TRUE(linktest::waitUntil([&] { return delegate.errorCount() == 1; }, platform::seconds(5)))
        << "the loss was never reported";
    reader->setModuleScript(sim::CreditModule::Script::Normal);
    ASSERT_TRUE(driver->connectDevice(id, kRequest, 5));
    ASSERT_TRUE(burstReady()) << "the module's burst mode never came on again";
    hold.release();

    // Timed from the new block's send: a held old block would keep the send task for the rest
    // of its three seconds.
    const auto start = platform::Clock::now();
    ASSERT_TRUE(driver->sendData(Bytes(10, 0x22), std::string(kSend)));
    ASSERT_TRUE(linktest::waitUntil([&] { return reader->piecesWithoutResponse() == 1; }, platform::seconds(10)))
        << "the new block never went out";
    EXPECT_LT(platform::toSeconds(platform::Clock::now() - start), 1.5);
}
