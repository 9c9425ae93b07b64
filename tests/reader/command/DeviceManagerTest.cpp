// The device facade's log-in fields from one device information record.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "reader/command/DeviceManager.h"

using pos::DeviceManager;
using pos::GlobleData;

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
        DeviceManager::fillGlobalState(info);
        EXPECT_EQ(GlobleData::sharedInstance()->login_hwver(), c.hardware) << c.name;
    }
}

TEST(DeviceManagerTest, SignatureAndCapabilities) {
    const auto global = GlobleData::sharedInstance();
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

    info.terminalConig.reset();
    DeviceManager::fillGlobalState(info);
    EXPECT_FALSE(global->terminalCap().has_value());
}
