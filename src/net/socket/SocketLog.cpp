/*
 * Keeps one logger for the whole process, created on first use and switched off at the start, so
 * setEnabled takes effect for all its users.
 */
#include "net/socket/SocketLog.h"

namespace pos {

namespace {
platform::Logger& instance() {
    static platform::Logger logger("socket", false);
    return logger;
}
}  // namespace

const platform::Logger& SocketLog::logger() { return instance(); }

void SocketLog::setEnabled(bool enabled) { instance().setEnabled(enabled); }

void SocketLog::logFrame(const char* prefix, const char* type, size_t length) {
    if (!instance().isEnabled()) return;
    instance().log("%s%s frame, %zu bytes", prefix, type, length);
}

}  // namespace pos
