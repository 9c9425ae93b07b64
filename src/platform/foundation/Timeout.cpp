#include "platform/foundation/Timeout.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<bool>& realTimeTimeouts() {
    static std::atomic<bool> instance{false};
    return instance;
}

}  // namespace

Duration Timeout::length(Duration logical) {
    if (!isRealTime()) return logical;
    const double scale = Clock::timeScale();
    const double nanoseconds = static_cast<double>(logical.count()) / scale;
    // "Never" stays never: a length beyond the clock's range is kept as it was.
    if (nanoseconds >= static_cast<double>(Duration::max().count())) return Duration::max();
    return Duration(static_cast<Duration::rep>(nanoseconds));
}

void Timeout::setRealTime(bool realTime) { realTimeTimeouts().store(realTime); }

bool Timeout::isRealTime() { return realTimeTimeouts().load(); }

}  // namespace platform
