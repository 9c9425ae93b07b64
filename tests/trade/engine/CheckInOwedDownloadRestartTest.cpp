// test-labels: threads
// The EMV download a reader is owed outlives the app: a sign-in in another process, whose
// reader refused a CA key, leaves the note on disk; this process then reads its settings
// afresh, as a start does, and its sign-in to a reader that already reports the host's
// versions downloads again.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/HostSettings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationSimulator.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/CommandFault.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"
#include "tests/trade/engine/support/Offline.h"
#include "tests/trade/engine/support/ReportLog.h"
#include "trade/engine/CheckInTrade.h"

extern char** environ;

namespace {

using sim::ReaderCommandHandler;
using trade_test::Report;
using trade_test::runUntil;
using SignInAcrossRestart = trade_test::Offline<pos::CheckInTrade>;

constexpr const char* kOwedChildVar = "POS_OWED_DOWNLOAD_CHILD";
constexpr const char* kOwedChildTest = "CheckInOwedDownloadRestartTest.DISABLED_ChildSignInWhoseReaderRefusesACaKey";

class CheckInOwedDownloadRestartTest : public trade_test::EmulatedReaderSuite {
protected:
    void SetUp() override {
        platform::LocationSimulator::shared().reset();
        platform::LocationSimulator::shared().setPosition(31.2304, 121.4737);
        handler = std::make_shared<ReaderCommandHandler>(ReaderCommandHandler::Config{});
        handler->setCardBalanceHome(host.cards().balanceHome());
        peripheral->setHandler(handler);
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
        pos::HostSettings::shared().setAddress("127.0.0.1");
        pos::HostSettings::shared().setKeyManagementPort(host.keyManagement().port());
    }

    Report signIn() {
        auto trade = SignInAcrossRestart::make();
        trade->ip = "127.0.0.1";
        trade->port = host.trade().port();
        trade->certificate = platform::Bundle::main().dataForResource("test_product_prefix_kms", "der");
        trade->deviceInfo = pos::RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1);
        trade->onTradeSuccess = [this](const pos::TradeResult& r) { reports.add(true, r); };
        trade->onTradeFailed = [this](const pos::TradeResult& r) { reports.add(false, r); };
        const size_t before = reports.count();
        trade->start();
        EXPECT_TRUE(runUntil([&] { return reports.count() > before; }, 600));
        return reports.last();
    }

    size_t pageRequests() { return host.journal().messagesOfType(906, "in").size(); }

    // This test binary again, running only the child sign-in, on the same home folder.
    static int runChild() {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args = {self, std::string("--gtest_filter=") + kOwedChildTest,
                                         "--gtest_also_run_disabled_tests"};
        std::vector<std::string> env;
        // Not the parent's shard of the tests: the child runs its one test whole.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string_view(*e).rfind("GTEST_", 0) != 0) env.emplace_back(*e);
        env.push_back(std::string(kOwedChildVar) + "=1");
        std::vector<char*> argv, envp;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::shared_ptr<ReaderCommandHandler> handler;
    sim::PaymentHost host;
    trade_test::ReportLog reports;
};

// Run only by the test below, in a process of its own.
TEST_F(CheckInOwedDownloadRestartTest, DISABLED_ChildSignInWhoseReaderRefusesACaKey) {
    if (std::getenv(kOwedChildVar) == nullptr) GTEST_SKIP() << "the child process only";
    handler->addFault(sim::CommandFault::Refusal, sim::CommandTarget::caKeyStore(1));
    const Report report = signIn();
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.result.returnCode, pos::CheckInTrade::kCodeReaderRefused);
    EXPECT_GT(pageRequests(), 0u);
}

TEST_F(CheckInOwedDownloadRestartTest, ADownloadOwedBeforeARestartIsDoneAfterIt) {
    // This reader takes the host's whole set: it reports the host's versions from now on.
    ASSERT_TRUE(signIn().success);
    const size_t pages = pageRequests();
    ASSERT_GT(pages, 0u);

    ASSERT_EQ(runChild(), 0) << "the child's sign-in";
    platform::UserDefaults::standard().reload();  // the start after the child's end

    const Report after = signIn();
    EXPECT_TRUE(after.success) << after.result.returnCode.value_or("");
    EXPECT_GT(pageRequests(), pages) << "the owed download was not done after the restart";
    EXPECT_FALSE(platform::UserDefaults::standard().has(pos::CheckInTrade::kDownloadOwedKey));
}

}  // namespace
