#include "apps/pos/TourWatchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/MainLoopWatchdog.h"

namespace pos {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// Two seconds is a freeze a person sees in the optimised build, which both tours also walk. A
// sanitizer build draws the same frames several times slower, on a machine other suites may
// share, so there only a longer stall counts as frozen.
constexpr auto kFreezeLimit = kUnderSanitizer ? std::chrono::seconds(15) : std::chrono::seconds(2);

}  // namespace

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
