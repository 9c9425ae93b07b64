#include "apps/pos/TourWatchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/MainLoopWatchdog.h"

namespace pos {

namespace {
constexpr auto kFreezeLimit = std::chrono::seconds(2);
}

std::unique_ptr<platform::MainLoopWatchdog> startTourWatchdog() {
    return std::make_unique<platform::MainLoopWatchdog>(kFreezeLimit, [](const auto& freeze) {
        std::printf("tour: FROZEN: %s", platform::MainLoopWatchdog::describe(freeze).c_str());
        std::fflush(stdout);
        std::_Exit(1);
    });
}

void printLongestStall(platform::MainLoopWatchdog& watchdog) {
    const auto stall = watchdog.longestStall();
    std::printf("tour: longest stall of the main loop %lld ms%s%s\n", static_cast<long long>(stall.length.count()),
                stall.activity.empty() ? "" : " during: ", stall.activity.c_str());
    std::fflush(stdout);
}

}  // namespace pos
