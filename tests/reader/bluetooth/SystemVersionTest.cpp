// The phone's system version decides the drivers' first write mode and link speed and the
// downloader's longest wait; older systems (before 6.0) take writes with response only.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/KLEnvUtil.h"
#include "platform/foundation/DeviceSettings.h"
#include "reader/bluetooth/BLEClientDriver.h"
#include "reader/bluetooth/BLEClientDriverSpeedup.h"
#include "reader/bluetooth/BLEClientDriverSpeedupByVendor.h"
#include "reader/bluetooth/BLEDeviceInfo.h"
#include "reader/download/CommDownloader.h"

namespace {

// Runs the enclosing scope on another system version and puts the previous one back.
class SystemVersionScope {
public:
    explicit SystemVersionScope(const char* text) : previous_(platform::DeviceSettings::setSystemVersion(text)) {}
    ~SystemVersionScope() { platform::DeviceSettings::setSystemVersion(previous_); }
    SystemVersionScope(const SystemVersionScope&) = delete;
    SystemVersionScope& operator=(const SystemVersionScope&) = delete;

private:
    std::string previous_;
};

// Opens a driver's reset of a newly connected device's write mode and speed.
template <class Driver>
class ResetProbe : public Driver {
public:
    ResetProbe() : Driver(nullptr) {}
    std::pair<int32_t, uint64_t> reset() {
        auto device = std::make_shared<pos::BLEDeviceInfo>(nullptr);
        device->modifyBSTAndSpeed(-1, 0);
        Driver::ResetDeviceInfo(device);
        return {device->BST(), device->currentSpeed()};
    }
};

struct Expected {
    int32_t bst;
    uint64_t speed;
};

struct Case {
    const char* version;
    float number;
    Expected base;     // BST 1: writes with response
    Expected speedup;  // BST 0: writes without response
    Expected vendor;   // with response until the firmware revision is read
    double downloadWaitMax;
};

const Case kCases[] = {
    {"5.1", 5.1f, {1, 102}, {1, 102}, {1, 102}, 20.0},
    {"5.1.1", 5.1f, {1, 102}, {1, 102}, {1, 102}, 20.0},
    {"6.0", 6.0f, {1, 307}, {0, 3072}, {1, 307}, 10.0},
    {"9.3", 9.3f, {1, 307}, {0, 3072}, {1, 307}, 10.0},
};

void expectReset(std::pair<int32_t, uint64_t> actual, Expected expected, const char* driver, const char* version) {
    EXPECT_EQ(actual.first, expected.bst) << driver << " on " << version;
    EXPECT_EQ(actual.second, expected.speed) << driver << " on " << version;
}

TEST(SystemVersionTest, DefaultsToTheStandInPhonesVersion) {
    EXPECT_EQ(platform::DeviceSettings::systemVersion(), "9.3");
    EXPECT_FLOAT_EQ(pos::KLEnvUtil::systemVersion(), 9.3f);
}

TEST(SystemVersionTest, DriversAndDownloaderFollowTheSetVersion) {
    for (const Case& c : kCases) {
        SystemVersionScope scope(c.version);
        EXPECT_FLOAT_EQ(pos::KLEnvUtil::systemVersion(), c.number) << c.version;
        expectReset(ResetProbe<pos::BLEClientDriver>().reset(), c.base, "base", c.version);
        expectReset(ResetProbe<pos::BLEClientDriverSpeedup>().reset(), c.speedup, "speed-up", c.version);
        expectReset(ResetProbe<pos::BLEClientDriverSpeedupByVendor>().reset(), c.vendor, "vendor", c.version);
        EXPECT_DOUBLE_EQ(pos::CommDownloader::getWaitTimeoutMax(), c.downloadWaitMax) << c.version;
    }
    EXPECT_EQ(platform::DeviceSettings::systemVersion(), "9.3");
}

}  // namespace
