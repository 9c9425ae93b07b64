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

std::string SocketLog::frameSummary(const char* type, size_t length) {
    return std::string(type) + " frame, " + std::to_string(length) + " bytes";
}

}  // namespace pos
