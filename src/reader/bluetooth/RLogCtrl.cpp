#include "reader/bluetooth/RLogCtrl.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/foundation/Log.h"
#include "reader/bluetooth/UncaughtExceptionHandler.h"

namespace pos {

namespace {

struct LogState {
    std::mutex mutex;
    bool on = false;
    platform::Logger logger{"reader", true};
};

LogState& state() {
    static LogState* instance = new LogState();  // lives for the process, used at exit too
    return *instance;
}

}  // namespace

void RLogCtrl::switchLog(bool on) {
    {
        std::lock_guard<std::mutex> guard(state().mutex);
        state().on = on;
    }
    UncaughtExceptionHandler::InstallUncaughtExceptionHandler();
}

bool RLogCtrl::isLogOn() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().on;
}

void RLogCtrl::makeLog(const char* format, ...) {
    std::lock_guard<std::mutex> guard(state().mutex);
    if (!state().on) return;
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
