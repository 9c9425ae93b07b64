#pragma once
// The reader library's crash log: on an uncaught exception or a fatal signal writes a report
// to "CrashLog.txt" in the documents folder, then lets the process end as it would have.
#include <array>
#include <csignal>
#include <string>
#include <vector>

namespace pos {

class UncaughtExceptionHandler {
public:
    static constexpr const char* kSignalExceptionName = "UncaughtExceptionHandlerSignalExceptionName";
    static constexpr const char* kSignalKey = "UncaughtExceptionHandlerSignalKey";
    static constexpr const char* kAddressesKey = "UncaughtExceptionHandlerAddressesKey";
    static constexpr const char* kCrashFileName = "CrashLog.txt";
    // The signals reported, in the order their handlers are installed.
    static constexpr std::array<int, 5> kFatalSignals{SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};
    // At most this many signals are reported.
    static constexpr int kMaxReportedSignals = 10;

    // Installs the exception and signal handlers (again replaces them) and ignores SIGPIPE,
    // so that a peer closing a socket ends a write with EPIPE instead of the process.
    static void InstallUncaughtExceptionHandler();
    // Writes the text as the crash file (replacing it, atomically).
    static void RecordLastLog(const std::string& report);
    // Up to five frames of the caller's stack, as symbol strings.
    static std::vector<std::string> backtrace();
    // The crash file's path; empty when no documents folder was found.
    static std::string crashLogPath();

    bool dismissed = false;
};

}  // namespace pos
