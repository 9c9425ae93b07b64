// The device facade's log-in fields from one device information record, and its search filter.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/GlobleData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "reader/command/DeviceManager.h"
#include "reader/command/ReaderManager.h"

using pos::DeviceManager;
using pos::GlobleData;

// The two software versions are joined, "10" and "23" giving "1023". The "V01.02." prefix appears
// only when company and branch are both present and not empty; an empty string counts the same as
// a missing one.
TEST(DeviceManagerTest, HardwareVersionForms) {
    const struct {
        const char* name;
        std::optional<std::string> company, branch;
        std::string hardware;
    } cases[] = {
        {"no company code", std::nullopt, std::string("02"), "1023"},
        {"company and branch", std::string("01"), std::string("02"), "V01.02.1023"},
        {"empty branch", std::string("01"), std::string(""), "1023"},
        {"empty company", std::string(""), std::string("02"), "1023"},
    };
    for (const auto& c : cases) {
        pos::KLC_DeviceInfo info;
        info.ctrlSoftVer = "10";
        info.userSoftVer = "23";
        info.ZEPCompanyCode = c.company;
        info.versionBranch = c.branch;
        // Each case writes to the same shared global state, so the value checked next must have
        // been replaced by this call.
        DeviceManager::fillGlobalState(info);
        EXPECT_EQ(GlobleData::sharedInstance()->login_hwver(), c.hardware) << c.name;
    }
}

TEST(DeviceManagerTest, SignatureAndCapabilities) {
    const auto global = GlobleData::sharedInstance();
    // Set before the fill, because the signature built there ends with the user name.
    global->setLogin_username("op");
    pos::KLC_DeviceInfo info;
    info.productSN = "123";
    pos::KLC_TerminalConfig caps;
    caps.isSuportPrinter = true;
    info.terminalConig = caps;
    DeviceManager::fillGlobalState(info);
    EXPECT_EQ(global->login_appcd(), "10000");
    EXPECT_EQ(global->login_devicecd(), "123");
    EXPECT_EQ(global->login_sign(), "10000|vIM01.0001.10|123|op");
    EXPECT_EQ(global->terminalCap(), caps);

    // A record without a terminal configuration must clear the capabilities stored by the earlier
    // one, not leave them standing.
    info.terminalConig.reset();
    DeviceManager::fillGlobalState(info);
    EXPECT_FALSE(global->terminalCap().has_value());
}

// The search keeps only readers whose name holds "R8"; a reader without a name is passed
// over, and the end of the search answers ("1", nothing) once.
TEST(DeviceManagerTest, SearchListsOnlyNamedR8Readers) {
    // The clock runs fast so that the search reaches its end sooner.
    platform::Clock::setTimeScale(0.1);
    const auto global = GlobleData::sharedInstance();
    // A leftover from an earlier search, there to show that a new search empties the list.
    global->addDevice(pos::RDeviceInfo(std::string("R8-OLD"), "old", 1));
    std::atomic<int> answers{0};
    std::mutex mutex;
    std::string status;
    // Starts with a value, so that finding it empty later proves the answer cleared it.
    std::optional<std::string> message = "-";
    DeviceManager::sharedInstance()->getDeviceList([&](const std::string& s, const std::optional<std::string>& m) {
        std::lock_guard<std::mutex> guard(mutex);
        status = s;
        message = m;
        // Raised last, so once the waiting loop sees it above zero, status and message are already
        // set.
        ++answers;
    });
    const bool ended = platform::RunLoop::main()->runUntil([&] { return answers > 0; }, platform::seconds(600));
    // Restored before the assertion, which leaves the test on failure and would otherwise pass the
    // fast clock on to later tests.
    platform::Clock::setTimeScale(1.0);
    ASSERT_TRUE(ended);
    {
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(status, "1");
        EXPECT_FALSE(message.has_value());
    }
    EXPECT_TRUE(global->deviceList().empty());  // the earlier list was emptied

    // Readers reported to the search, as the link would report them.
    const auto reader = pos::ReaderManager::sharedInstance();
    // Of these four only "R8-01" holds "R8"; "X9", the nameless reader and the audio jack must all
    // be passed over.
    reader->discoverOneDevice(pos::RDeviceInfo(std::string("R8-01"), "r8", 1));
    reader->discoverOneDevice(pos::RDeviceInfo(std::string("X9"), "x9", 1));
    reader->discoverOneDevice(pos::RDeviceInfo(std::nullopt, "nameless", 1));
    reader->discoverOneDevice(pos::RDeviceInfo(std::string("AUDIOJACK"), "AUDIOJACK", 0));
    const auto listed = global->deviceList();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].getIdentifier(), "r8");
    // Readers reported after the end of the search do not bring a second answer.
    EXPECT_EQ(answers, 1);
}
