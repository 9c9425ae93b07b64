#include "reader/bluetooth/RLogCtrl.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/foundation/Log.h"
#include "reader/bluetooth/UncaughtExceptionHandler.h"

namespace pos {

namespace {

struct LogState {
    std::mutex mutex;          // keeps the lines of several threads whole
    std::atomic<bool> on{false};  // read without the lock: the link threads log on every frame
    platform::Logger logger{"reader", true};
};

LogState& state() {
    static LogState* instance = new LogState();  // lives for the process, used at exit too
    return *instance;
}

}  // namespace

void RLogCtrl::switchLog(bool on) {
    state().on.store(on);
    UncaughtExceptionHandler::InstallUncaughtExceptionHandler();
}

bool RLogCtrl::isLogOn() { return state().on.load(); }

void RLogCtrl::makeLog(const char* format, ...) {
    // The app's debug switch shows the reader's lines too, whatever the reader's own switch says.
    if (!state().on.load(std::memory_order_relaxed) && !platform::Logger::debugLines()) return;
    std::lock_guard<std::mutex> guard(state().mutex);
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        va_end(args);
        return;
    }
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    state().logger.write(std::string(text.data(), static_cast<size_t>(length)));
}

}  // namespace pos
