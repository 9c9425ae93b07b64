#include "net/socket/SocketLog.h"

namespace pos {

namespace {
platform::Logger& instance() {
    static platform::Logger logger("socket");
    return logger;
}
}  // namespace

const platform::Logger& SocketLog::logger() { return instance(); }

void SocketLog::setEnabled(bool enabled) { instance().setEnabled(enabled); }

}  // namespace pos
