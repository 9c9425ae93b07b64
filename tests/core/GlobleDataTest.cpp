// test-labels: threads
#include "core/GlobleData.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/UserDefaults.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

using pos::GlobleData;
using pos::RDeviceInfo;

// Runs this test binary again, in a new process, on one test, with one more variable.
int runInSecondProcess(const std::string& filter, const std::string& variable) {
    // On Linux this link leads to the running executable, so the child runs the same tests
    // wherever the binary was built or started.
    std::string self = "/proc/self/exe";
    std::string filterArgument = "--gtest_filter=" + filter;
    std::vector<char*> argv = {self.data(), filterArgument.data(), nullptr};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    // Takes the form NAME=value. The name should not be in the environment yet, or the child would
    // receive two entries for it.
    environment.push_back(variable);
    // The pointers are collected only once environment has stopped growing, because a reallocation
    // would move the strings and leave them dangling. Both pointer arrays end in a null pointer,
    // as posix_spawn requires.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    // -1 stands for a failed start, a failed wait or a child ended by a signal; a real exit status
    // lies between 0 and 255, so the two cannot be confused.
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GlobleDataTest, FreshStateDefaults) {
    // The count lives in the stored defaults and may remain from another test, so it is removed
    // before the state is made. 2 is the count when nothing is stored.
    platform::UserDefaults::standard().remove(GlobleData::kPrintCountKey);
    GlobleData state;
    EXPECT_EQ(state.printCount(), 2);
    EXPECT_TRUE(state.isIDLE());
    EXPECT_FALSE(state.hasLogin());
    EXPECT_EQ(state.login_appver(), "vIM01.0001.10");
    EXPECT_TRUE(state.deviceList().empty());
    EXPECT_EQ(state.deviceInfo(), std::nullopt);
    EXPECT_EQ(state.login_appcd(), std::nullopt);
    EXPECT_EQ(state.merchantNO(), std::nullopt);
    EXPECT_EQ(state.terminalNO(), std::nullopt);
    EXPECT_EQ(state.merchantName(), std::nullopt);
    EXPECT_EQ(state.callinParameter(), std::nullopt);
    EXPECT_EQ(state.memeberShipQuota(), std::nullopt);
    EXPECT_EQ(state.terminalCap(), std::nullopt);
}

TEST(GlobleDataTest, PrintCountIsStoredUncheckedBeforeTheField) {
    GlobleData state;
    // 0 is a real value here and must not be read back as the default of 2.
    for (int64_t count : {int64_t{0}, int64_t{7}, int64_t{1}}) {
        state.setPrintCount(count);
        EXPECT_EQ(state.printCount(), count);
        EXPECT_EQ(platform::UserDefaults::standard().integer(GlobleData::kPrintCountKey), count);
    }
}

TEST(GlobleDataTest, PrintCountSurvivesIntoASecondProcess) {
    GlobleData::sharedInstance()->setPrintCount(3);
    // The child shares no memory with this process, so the 3 can reach it only through storage.
    // The variable keeps the second test from skipping itself, which matters because a skipped
    // test also exits with 0.
    EXPECT_EQ(runInSecondProcess("GlobleDataTest.SecondProcessReadsPrintCount", "POS_EXPECTED_PRINT_COUNT=3"), 0);
}

// Runs only when started by the test above.
TEST(GlobleDataTest, SecondProcessReadsPrintCount) {
    const char* expected = std::getenv("POS_EXPECTED_PRINT_COUNT");
    if (expected == nullptr) GTEST_SKIP() << "started by PrintCountSurvivesIntoASecondProcess";
    EXPECT_EQ(GlobleData::sharedInstance()->printCount(), std::atoll(expected));
}

TEST(GlobleDataTest, SharedInstanceIsMadeOnceAndKeepsTheDeviceList) {
    auto first = GlobleData::sharedInstance();
    // The shared instance outlives a single test, so devices added earlier would spoil the size
    // check below.
    first->removeAllDevices();
    first->addDevice(RDeviceInfo("R8-01", "7B1E2C3D-0000-4000-8000-00000000AA01", RDeviceInfo::kChannelBluetooth));
    auto second = GlobleData::sharedInstance();
    EXPECT_EQ(first, second);
    ASSERT_EQ(second->deviceList().size(), 1u);
    EXPECT_EQ(second->deviceList()[0].getName(), "R8-01");
    EXPECT_EQ(second->login_appver(), "vIM01.0001.10");
}

TEST(GlobleDataTest, GettersReturnCopies) {
    GlobleData state;
    state.setLogin_username(std::string("op"));
    auto devices = state.deviceList();
    devices.emplace_back(std::nullopt, "AUDIOJACK", RDeviceInfo::kChannelAudioJack);
    EXPECT_TRUE(state.deviceList().empty());
    state.setMemeberShipQuota(pos::MemberShipQuota(std::string("0000000001_10")));
    auto quota = state.memeberShipQuota();
    // Empties the copy's table; the state must still answer for the business code it was given.
    quota->setBusinessCodeQuotaDic({});
    EXPECT_TRUE(state.memeberShipQuota()->isSupportBusinessCode("0000000001"));
}

// The device search appends from its own thread while screens and trades read and write
// other fields: every access is guarded (run under ThreadSanitizer too).
TEST(GlobleDataTest, FieldsAreSafeToUseFromSeveralThreads) {
    GlobleData state;
    std::atomic<bool> go{false};
    constexpr int kRounds = 300;
    std::thread search([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            // The last clearing happens at round 250, so the devices of rounds 250 to 299 remain,
            // which is the 50 expected at the end.
            if (i % 50 == 0) state.removeAllDevices();
            state.addDevice(RDeviceInfo("R8-" + std::to_string(i), "ID" + std::to_string(i), 1));
            state.setDeviceInfo(RDeviceInfo("R8-x", "IDx", 1));
        }
    });
    std::thread facade([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            state.setLogin_hwver("V01.02.10" + std::to_string(i));
            state.setLogin_sign("10000|vIM01.0001.10|123|op" + std::to_string(i));
            state.setTerminalCap(pos::KLC_TerminalConfig{.isSuportPrinter = (i % 2) == 0});
        }
    });
    // Released after both threads exist, so that their loops overlap with the reads below.
    go = true;
    for (int i = 0; i < kRounds; ++i) {
        (void)state.deviceList();
        auto sign = state.login_sign();
        // The sign may still be unset in the early rounds. Once set, it must be read as one
        // complete value, so its beginning is checked.
        if (sign) {
            EXPECT_EQ(sign->rfind("10000|", 0), 0u);
        }
        (void)state.terminalCap();
        (void)state.deviceInfo();
    }
    // Both writers must be finished before the final values are compared.
    search.join();
    facade.join();
    EXPECT_EQ(state.deviceList().size(), 50u);
    EXPECT_EQ(state.login_hwver(), "V01.02.10" + std::to_string(kRounds - 1));
}

}  // namespace
