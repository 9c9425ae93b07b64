// test-labels: threads
// The driver's send and notify tasks against releases and restarts: a task that a release
// gave up waiting for neither touches a freed driver nor takes work from the tasks of a
// restart.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Condition.h"
#include "reader/bluetooth/BLEClientDriver.h"
#include "support/LinkTestSupport.h"

namespace {

// Records the thread of every state change; the first one after hold() waits in the
// delegate until let go, as a slow delegate would.
class HoldingDelegate : public pos::BLEClientDriverDelegate {
public:
    void OperateFail(const platform::Error&) override {}
    void BluetoothStateChange(const platform::Error&) override {
        gate_.lock();
        threads_.push_back(std::this_thread::get_id());
        if (holding_) {
            holding_ = false;
            held_ = std::this_thread::get_id();
            gate_.broadcast();
            while (!letGo_) gate_.waitFor(platform::seconds(60));
        }
        gate_.unlock();
    }
    void UpdateDeviceSingle(const std::shared_ptr<pos::BLEDeviceInfo>&) override {}
    void UpdateDeviceCollection(const std::map<std::string, std::shared_ptr<pos::BLEDeviceInfo>>&) override {}
    void UpdateChannelComplete(const std::shared_ptr<pos::BLEDeviceInfo>&) override {}
    void ListenChannelComplete(const std::string&, const std::shared_ptr<pos::BLEDeviceInfo>&) override {}
    void RecvData(const platform::Bytes&, const std::string&, const std::shared_ptr<pos::BLEDeviceInfo>&) override {}
    void DisconnectDevice(const std::shared_ptr<pos::BLEDeviceInfo>&) override {}

    void hold() {
        gate_.lock();
        holding_ = true;
        gate_.unlock();
    }
    // Waits until a call is held; its thread.
    std::optional<std::thread::id> waitHeld() {
        gate_.lock();
        const auto deadline = platform::Clock::deadlineAfter(platform::seconds(300));
        while (!held_ && gate_.waitUntil(deadline)) {
        }
        const auto held = held_;
        gate_.unlock();
        return held;
    }
    void letGo() {
        gate_.lock();
        letGo_ = true;
        gate_.broadcast();
        gate_.unlock();
    }
    std::vector<std::thread::id> threads() {
        gate_.lock();
        const auto copy = threads_;
        gate_.unlock();
        return copy;
    }

private:
    platform::Condition gate_;
    bool holding_ = false;
    bool letGo_ = false;
    std::optional<std::thread::id> held_;
    std::vector<std::thread::id> threads_;
};

class BLEClientDriverTaskTest : public ::testing::Test {
protected:
    // A release waits ten seconds for each task: short here.
    void SetUp() override { platform::Clock::setTimeScale(0.01); }
    void TearDown() override {
        delegate.letGo();
        platform::Clock::setTimeScale(1.0);
    }

    std::shared_ptr<platform::VirtualRadio> radio = platform::VirtualRadio::create();
    HoldingDelegate delegate;
};

}  // namespace

// The notify task is held in the delegate while the driver is released and let go: the driver
// lives on until that task has come back and ended.
TEST_F(BLEClientDriverTaskTest, ATaskThatOutlivesItsReleaseKeepsTheDriverAlive) {
    auto driver = std::make_shared<pos::BLEClientDriver>(&delegate, radio);
    const std::weak_ptr<pos::BLEClientDriver> watched = driver;
    delegate.hold();
    driver->Initialize(1);  // the new central reports the adapter's state
    ASSERT_TRUE(delegate.waitHeld().has_value());
    driver->Release();  // gives up waiting for the held task
    driver.reset();
    EXPECT_FALSE(watched.expired());  // the held task still holds it
    delegate.letGo();
    EXPECT_TRUE(linktest::waitUntil([&] { return watched.expired(); }, platform::seconds(60)));
}

// After a restart that gave up on a held notify task, that task, once let go, ends: the
// later events are all delivered by one task, the new one, instead of by two tasks taking
// turns on one queue.
TEST_F(BLEClientDriverTaskTest, ARestartNeverRevivesAnOldTask) {
    auto driver = std::make_shared<pos::BLEClientDriver>(&delegate, radio);
    delegate.hold();
    driver->Initialize(1);
    ASSERT_TRUE(delegate.waitHeld().has_value());
    driver->Initialize(1);
    delegate.letGo();
    const size_t before = delegate.threads().size();
    for (int i = 0; i < 20; ++i) radio->setPoweredOn(i % 2 == 1);
    const bool delivered =
        linktest::waitUntil([&] { return delegate.threads().size() >= before + 20; }, platform::seconds(60));
    driver->Release();
    ASSERT_TRUE(delivered);
    const auto threads = delegate.threads();
    const std::set<std::thread::id> deliverers(threads.begin() + static_cast<long>(before), threads.end());
    EXPECT_EQ(deliverers.size(), 1u);
}
