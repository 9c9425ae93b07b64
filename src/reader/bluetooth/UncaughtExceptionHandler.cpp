/*
 * Turns an uncaught exception or a fatal signal into one crash file, then passes control to the
 * handlers that were in place before. Installation prepares the paths, a system description and
 * the log switch in one shared CrashState. From then on signalHandler formats into fixed buffers,
 * while terminateHandler builds strings and goes through RecordLastLog. Both write a temporary
 * file, rename it over the last report and put the old handlers back before they end.
 */
#include "reader/bluetooth/UncaughtExceptionHandler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <typeinfo>

#include "platform/foundation/Paths.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

namespace {

// Fixed sizes, since the signal handler must not allocate: a longer description is cut, a longer
// path is refused.
constexpr size_t kPathCapacity = 4096;
constexpr size_t kTextCapacity = 1024;
constexpr int kMaxFrames = 64;

// Everything the signal handler reads is prepared at installation, so that the handler
// itself only makes async-signal-safe calls (open, write, rename, sigaction, raise).
struct CrashState {
    // An empty path means that no report can be written: openTemporary then returns -1.
    char path[kPathCapacity] = {};
    char temporaryPath[kPathCapacity] = {};
    char description[kTextCapacity] = {};
    std::atomic<bool> logOn{false};
    std::atomic<int> signalCount{0};
    // In the order of kFatalSignals: entry i is the action to put back for signal i of that list.
    struct sigaction previous[UncaughtExceptionHandler::kFatalSignals.size()] = {};
    bool installed = false;
    std::terminate_handler previousTerminate = nullptr;
};

CrashState& crashState() {
    static CrashState* state = new CrashState();  // used up to the process's last moment
    return *state;
}

std::mutex& installLock() {
    static std::mutex lock;
    return lock;
}

// Appends text to a fixed buffer without allocating; silently truncates.
class SignalText {
public:
    void add(const char* text) {
        while (*text && length_ < sizeof(buffer_)) buffer_[length_++] = *text++;
    }
    // The digits come out lowest first and are written back to front: 10 is stored as '0', '1' and
    // added as "10".
    void add(int value) {
        char digits[16];
        int count = 0;
        // Unsigned subtraction also gives the magnitude of the smallest int, whose plain negation
        // would overflow.
        unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0 && count < 15);
        if (value < 0) add("-");
        while (count > 0 && length_ < sizeof(buffer_)) buffer_[length_++] = digits[--count];
    }
    const char* data() const { return buffer_; }
    size_t size() const { return length_; }

private:
    char buffer_[2 * kTextCapacity];
    size_t length_ = 0;
};

// A write may take only part of the bytes, so the loop goes on after that part. An interrupted
// write is tried again; another error ends the writing without a report.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

int openTemporary() {
    const CrashState& state = crashState();
    if (state.path[0] == 0) return -1;
    // Always a new file: one left behind keeps its old mode, and a link would lead elsewhere.
    ::unlink(state.temporaryPath);
    return ::open(state.temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  platform::Paths::kPrivateFileMode);
}

void finishFile(int fd) {
    ::close(fd);
    ::rename(crashState().temporaryPath, crashState().path);
}

void restoreHandlers() {
    CrashState& state = crashState();
    for (size_t i = 0; i < UncaughtExceptionHandler::kFatalSignals.size(); ++i)
        ::sigaction(UncaughtExceptionHandler::kFatalSignals[i], &state.previous[i], nullptr);
}

void signalHandler(int signal) {
    CrashState& state = crashState();
    // fetch_add returns the count before this signal: the tenth gives 9 + 1 = 10 and is reported,
    // the eleventh gives 11 and is not.
    if (state.signalCount.fetch_add(1) + 1 > UncaughtExceptionHandler::kMaxReportedSignals) {
        // No report any more, but the signal still takes its course: returning from a memory
        // fault would run the faulting instruction again, without end.
        restoreHandlers();
        ::raise(signal);
        return;
    }
    const int savedErrno = errno;
    SignalText reason;
    reason.add("Signal ");
    reason.add(signal);
    reason.add(" was raised.\n");
    reason.add(state.description);
    // For signal 11 the file reads "Crash: Signal 11 was raised.[name ..., reason Signal 11 was
    // raised.", then the description, "]" and the stack.
    SignalText report;
    report.add("Crash: ");
    report.add("Signal ");
    report.add(signal);
    report.add(" was raised.");
    report.add("[name ");
    report.add(UncaughtExceptionHandler::kSignalExceptionName);
    report.add(", reason ");
    const int fd = openTemporary();
    if (fd >= 0) {
        writeAll(fd, report.data(), report.size());
        writeAll(fd, reason.data(), reason.size());
        writeAll(fd, "]\nStack ", 8);
        // backtrace_symbols_fd writes straight to the file, where backtrace_symbols would
        // allocate. Frame 0 is this handler and is left out.
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        if (count > 1) ::backtrace_symbols_fd(frames + 1, count - 1, fd);
        writeAll(fd, "\n", 1);
        finishFile(fd);
    }
    if (state.logOn.load()) {
        if (signal == SIGSEGV) {
            // A memory fault on a phone is most often the system reclaiming memory.
            static constexpr char kMemoryHint[] = "signal == 11， 可能由于内存不足导致闪退...\n";
            writeAll(STDERR_FILENO, kMemoryHint, sizeof(kMemoryHint) - 1);
        }
        writeAll(STDERR_FILENO, report.data(), report.size());
        writeAll(STDERR_FILENO, reason.data(), reason.size());
        writeAll(STDERR_FILENO, "]\n", 2);
    }
    // The signal takes its course: the handlers in place before ours (the default action
    // when there were none) get it once this handler returns.
    restoreHandlers();
    errno = savedErrno;
    ::raise(signal);
}

// Asks the C++ runtime for the type being handled; a terminate without an exception gives
// "unknown". A type name that cannot be demangled is used as it is.
std::string currentExceptionName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "unknown";
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type->name();
    std::free(demangled);
    return name;
}

// Throws the current exception again to reach its what(). One not derived from std::exception, or
// none at all, gives an empty reason.
std::string currentExceptionReason() {
    try {
        if (auto exception = std::current_exception()) std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
    }
    return "";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text = "(\n";
    for (const std::string& line : lines) text += "    " + line + "\n";
    return text + ")";
}

void terminateHandler() {
    const std::string reason = currentExceptionReason();
    const std::string report = "Crash : " + reason + " [name " + currentExceptionName() + ", reason " + reason +
                               "]\nStack Trace : " + joined(UncaughtExceptionHandler::backtrace()) + "\n";
    UncaughtExceptionHandler::RecordLastLog(report);
    RLogCtrl::makeLog("%s", report.c_str());
    // The abort that ends the process must not replace this report with a signal report.
    restoreHandlers();
    const std::terminate_handler previous = crashState().previousTerminate;
    // When there was no earlier handler, or it returns, the abort below still ends the process.
    std::set_terminate(previous);
    if (previous) previous();
    std::abort();
}

std::string describeApplication() {
    struct utsname system = {};
    ::uname(&system);
    const char* program = program_invocation_short_name ? program_invocation_short_name : "";
    std::string text = std::string("App : ") + program + " (" + std::to_string(::getpid()) + ")\nDevice : " +
                       system.machine + "\nOS Version : " + system.sysname + " " + system.release + "\n";
    RLogCtrl::makeLog("Crash!!!! %s", text.c_str());
    return text;
}

// Keeps room for the closing zero: a capacity of 1024 takes at most 1023 bytes. The capacity must
// be at least 1, or capacity - 1 wraps round.
void copyText(char* target, size_t capacity, const std::string& text) {
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), length);
    target[length] = 0;
}

void preparePaths() {
    CrashState& state = crashState();
    std::error_code error;
    const std::filesystem::path documents = platform::Paths::documents();
    if (documents.empty() || !std::filesystem::is_directory(documents, error)) {
        RLogCtrl::makeLog("Documents 目录未找到");
        state.path[0] = 0;
        return;
    }
    const std::string path = (documents / UncaughtExceptionHandler::kCrashFileName).string();
    // Leaves room for ".tmp" and the closing zero: a path of 4087 bytes passes (4095 < 4096), one
    // of 4088 is refused.
    if (path.size() + 8 >= kPathCapacity) {
        state.path[0] = 0;
        return;
    }
    copyText(state.path, kPathCapacity, path);
    copyText(state.temporaryPath, kPathCapacity, path + ".tmp");
}

}  // namespace

// The paths and the description come before the handlers, since a signal may arrive as soon as the
// first sigaction is done.
void UncaughtExceptionHandler::InstallUncaughtExceptionHandler() {
    std::lock_guard<std::mutex> guard(installLock());
    CrashState& state = crashState();
    preparePaths();
    copyText(state.description, kTextCapacity, describeApplication());
    // The signal handler sees the switch as it stood here; a later change counts only after
    // installing again.
    state.logOn.store(RLogCtrl::isLogOn());
    {
        void* warmUp[2];
        ::backtrace(warmUp, 2);  // loads the unwinder now, not inside a signal handler
    }
    struct sigaction action = {};
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
        // On a second installation the old action is signalHandler itself. Saving that would make
        // restoreHandlers put it back, and the raised signal would come here again.
        struct sigaction previous = {};
        ::sigaction(kFatalSignals[i], &action, &previous);
        // Installing again keeps what was there before the first installation.
        if (!state.installed) state.previous[i] = previous;
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    // Here too a second call gets terminateHandler back, and saving it would make that handler
    // call itself.
    const std::terminate_handler previousTerminate = std::set_terminate(terminateHandler);
    if (!state.installed) state.previousTerminate = previousTerminate;
    state.installed = true;
}

void UncaughtExceptionHandler::RecordLastLog(const std::string& report) {
    // Tries the documents folder again, as it may have been missing at installation, or nothing
    // was installed yet.
    if (crashState().path[0] == 0) preparePaths();
    const int fd = openTemporary();
    if (fd < 0) return;
    writeAll(fd, report.data(), report.size());
    finishFile(fd);
}

std::vector<std::string> UncaughtExceptionHandler::backtrace() {
    void* frames[1024];
    const int count = ::backtrace(frames, 1024);
    std::vector<std::string> lines;
    char** symbols = ::backtrace_symbols(frames, count);
    if (!symbols) return lines;
    // Passes over frames 0 to 3 and keeps 4 to 8: a stack of 7 frames gives three lines, one of 4
    // or fewer gives none.
    for (int i = 4; i < count && i <= 8; ++i) lines.emplace_back(symbols[i]);
    // One block holds the array and its strings, so the lines are copied first and a single free
    // releases everything.
    std::free(symbols);
    return lines;
}

std::string UncaughtExceptionHandler::crashLogPath() {
    std::lock_guard<std::mutex> guard(installLock());
    if (crashState().path[0] == 0) preparePaths();
    return crashState().path;
}

}  // namespace pos
