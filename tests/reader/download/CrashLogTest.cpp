// The crash log: a child process that installs the handler (through the log switch) and then
// crashes leaves "CrashLog.txt" with the reason and still ends by its signal; an uncaught
// exception leaves its own report; a later crash replaces the file; a closed peer's socket
// no longer ends the process.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/foundation/Paths.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/bluetooth/UncaughtExceptionHandler.h"
#include "tests/support/SanitizerBuild.h"

using pos::UncaughtExceptionHandler;

namespace {

std::filesystem::path crashFile() { return platform::Paths::documents() / "CrashLog.txt"; }

std::string readCrashFile() {
    std::ifstream file(crashFile());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string signalReason(int signal) { return "Signal " + std::to_string(signal) + " was raised."; }

class CrashLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        std::filesystem::remove(crashFile());
    }
};

}  // namespace

TEST_F(CrashLogTest, AbortLeavesTheSignalReportAndEndsWithTheSignal) {
    EXPECT_EXIT(
        {
            pos::RLogCtrl::switchLog(false);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string report = readCrashFile();
    EXPECT_EQ(report.rfind("Crash: ", 0), 0u) << report;
    EXPECT_NE(report.find(signalReason(SIGABRT)), std::string::npos) << report;
    EXPECT_NE(report.find("name UncaughtExceptionHandlerSignalExceptionName"), std::string::npos);
    EXPECT_NE(report.find("\nStack "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(crashFile().string() + ".tmp"));
}

// A store to an unmapped address ends the process the way it would have ended without the
// crash log: by the signal, or, under a sanitizer, by the sanitizer's own report, which exits
// with an error or, with abort_on_error set (as the test script does), aborts.
bool endedByMemoryFault(int status) {
#if defined(POS_TEST_ASAN) || defined(POS_TEST_TSAN)
    return (WIFEXITED(status) && WEXITSTATUS(status) != 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
#else
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
#endif
}

TEST_F(CrashLogTest, MemoryFaultLeavesItsReportAndNamesLackOfMemory) {
    EXPECT_EXIT(
        {
            pos::RLogCtrl::switchLog(true);
            volatile uintptr_t address = 8;
            *reinterpret_cast<volatile int*>(address) = 1;
        },
        endedByMemoryFault, "signal == 11");
    const std::string report = readCrashFile();
    EXPECT_EQ(report.rfind("Crash: ", 0), 0u) << report;
    EXPECT_NE(report.find(signalReason(SIGSEGV)), std::string::npos) << report;
}

TEST_F(CrashLogTest, FaultAfterTheLastReportedSignalStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            // A fault the handler swallowed would repeat without end; this ends it, long after
            // the sanitizer's report of the last fault, however slow a loaded machine makes it.
            alarm(120);
            struct sigaction survive = {};
            survive.sa_handler = [](int) {};
            sigemptyset(&survive.sa_mask);
            sigaction(SIGFPE, &survive, nullptr);
            // Each reported SIGFPE goes on to the handler that was there before, which lets
            // the process live; installing again puts the crash handler back.
            for (int i = 0; i < UncaughtExceptionHandler::kMaxReportedSignals; ++i) {
                pos::RLogCtrl::switchLog(false);
                std::raise(SIGFPE);
            }
            std::filesystem::remove(crashFile());
            pos::RLogCtrl::switchLog(false);
            volatile uintptr_t address = 8;
            *reinterpret_cast<volatile int*>(address) = 1;
        },
        endedByMemoryFault, "");
    EXPECT_FALSE(std::filesystem::exists(crashFile()));  // beyond the tenth, nothing is reported
}

TEST_F(CrashLogTest, LaterCrashReplacesTheEarlierReport) {
    EXPECT_EXIT(
        {
            pos::RLogCtrl::switchLog(true);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            pos::RLogCtrl::switchLog(false);
            std::raise(SIGILL);
        },
        ::testing::KilledBySignal(SIGILL), "");
    const std::string report = readCrashFile();
    EXPECT_NE(report.find(signalReason(SIGILL)), std::string::npos) << report;
    EXPECT_EQ(report.find(signalReason(SIGABRT)), std::string::npos) << report;
}

TEST_F(CrashLogTest, UncaughtExceptionLeavesItsReport) {
    EXPECT_EXIT(
        {
            pos::RLogCtrl::switchLog(false);
            std::thread([] { throw std::runtime_error("reader link gone"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string report = readCrashFile();
    EXPECT_EQ(report.rfind("Crash : reader link gone [name std::runtime_error, reason reader link gone]", 0), 0u)
        << report;
    EXPECT_NE(report.find("Stack Trace : "), std::string::npos);
}

TEST_F(CrashLogTest, WriteToAClosedPeerFailsInsteadOfEndingTheProcess) {
    pos::RLogCtrl::switchLog(false);
    struct sigaction current = {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    ASSERT_EQ(sigaction(SIGABRT, nullptr, &current), 0);
    EXPECT_NE(current.sa_handler, SIG_DFL);

    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    close(sockets[1]);
    const char byte = 'x';
    EXPECT_EQ(write(sockets[0], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(sockets[0]);
    EXPECT_FALSE(std::filesystem::exists(crashFile()));
}

TEST_F(CrashLogTest, RecordLastLogReplacesTheFile) {
    UncaughtExceptionHandler::RecordLastLog("first");
    UncaughtExceptionHandler::RecordLastLog("second report");
    EXPECT_EQ(readCrashFile(), "second report");
    EXPECT_EQ(UncaughtExceptionHandler::crashLogPath(), crashFile().string());
}

// The report holds stack frames and reasons: only the user may read it, whatever the umask
// or a temporary file an earlier release left behind.
TEST_F(CrashLogTest, TheReportIsPrivate) {
    const std::filesystem::path leftOver = crashFile().string() + ".tmp";
    std::ofstream(leftOver) << "old";
    std::filesystem::permissions(leftOver, std::filesystem::perms::all);
    const mode_t previousMask = ::umask(0);
    UncaughtExceptionHandler::RecordLastLog("report");
    ::umask(previousMask);
    EXPECT_EQ(readCrashFile(), "report");
    EXPECT_EQ(std::filesystem::status(crashFile()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(crashFile().parent_path()).permissions(), std::filesystem::perms::owner_all);
}
