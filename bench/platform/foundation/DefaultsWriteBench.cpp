// Time and CPU per durable change of the user defaults, as a sale makes them: an owed
// reversal kept and removed again, and a count set and cleared. The store writes each change
// as a flushed journal record; beside it in the same run, the same changes on a store that has
// no journal (a folder stands where it would go), which writes the whole file every time (a
// new file flushed and renamed over the old one). Prints both and the ratio.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 400;  // four changes each

double processCpuSeconds() {
    timespec instant{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &instant);
    return static_cast<double>(instant.tv_sec) + static_cast<double>(instant.tv_nsec) * 1e-9;
}

// A store holding what the app keeps: settings, names, counters.
void fillLikeTheApp(platform::UserDefaults& defaults) {
    for (int i = 0; i < 40; ++i) defaults.setString("setting." + std::to_string(i), std::string(24, 'a' + i % 26));
    defaults.setString("merchant_name", "测试商户有限公司");
    defaults.setString("login.username", "13800000001");
    defaults.setInteger("batchNO", 1);
    for (int i = 0; i < 5; ++i) (void)defaults.incrementInteger("traceNO");
}

struct Cost {
    double wallMicros;
    double cpuMicros;
};

Cost measure(platform::UserDefaults& defaults) {
    const platform::Json reversal = platform::Json::array(
        {{{"terminal", "12345678"}, {"oldTrace", 42}, {"oldTransType", 1}}});
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    for (int round = 0; round < kRounds; ++round) {
        defaults.setValue("pendingReversals", reversal);
        defaults.remove("pendingReversals");
        defaults.setInteger("QPbocRecordCount", 1);
        defaults.setInteger("QPbocRecordCount", 0);
    }
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    constexpr double kChanges = 4.0 * kRounds;
    return {wall * 1e6 / kChanges, cpu * 1e6 / kChanges};
}

fs::path freshFolder(const std::string& name) {
    fs::path dir = platform::Paths::tmp() / ("defaults-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

int main() {
    const fs::path journaled = freshFolder("journal") / "defaults.json";
    const fs::path whole = freshFolder("whole") / "defaults.json";
    fs::create_directories(fs::path(whole) += ".journal");  // no journal can be made there

    platform::UserDefaults withJournal(journaled);
    platform::UserDefaults withoutJournal(whole);
    fillLikeTheApp(withJournal);
    fillLikeTheApp(withoutJournal);
    measure(withJournal);  // warm-up: the journal fills and folds once or more
    measure(withoutJournal);

    const Cost journal = measure(withJournal);
    const Cost file = measure(withoutJournal);
    std::printf("durable defaults change (%d changes each, %zu-byte file):\n", 4 * kRounds,
                static_cast<size_t>(fs::file_size(journaled)));
    std::printf("  journal record   %8.1f us wall  %7.1f us CPU\n", journal.wallMicros, journal.cpuMicros);
    std::printf("  whole file       %8.1f us wall  %7.1f us CPU\n", file.wallMicros, file.cpuMicros);
    std::printf("  whole file / journal: wall %.2f, CPU %.2f\n", file.wallMicros / journal.wallMicros,
                file.cpuMicros / journal.cpuMicros);
    fs::remove_all(journaled.parent_path());
    fs::remove_all(whole.parent_path());
    return 0;
}
