// Time and CPU per durable change of the user defaults, as a sale makes them: an owed
// reversal kept and removed again, and a count set and cleared. The store writes each change
// as a flushed journal record. Beside it in the same run: the same changes written as a whole
// file each time (the store dumped, written to a new file, flushed and renamed over the old
// one), and on a store that has no journal (a folder stands where it would go), which does
// that and also flushes the folder. Prints each and the ratio of the whole file to the journal.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
platform::Json appLikeStore() {
    platform::Json store = platform::Json::object();
    for (int i = 0; i < 40; ++i)
        store["setting." + std::to_string(i)] = std::string(24, static_cast<char>('a' + i % 26));
    store["merchant_name"] = "测试商户有限公司";
    store["login.username"] = "13800000001";
    store["batchNO"] = 1;
    store["traceNO"] = 32;
    return store;
}

void fillLikeTheApp(platform::UserDefaults& defaults) {
    const platform::Json store = appLikeStore();
    for (const auto& [key, value] : store.items()) defaults.setValue(key, value);
}

struct Cost {
    double wallMicros;
    double cpuMicros;
};

const platform::Json& owedReversal() {
    static const platform::Json reversal =
        platform::Json::array({{{"terminal", "12345678"}, {"oldTrace", 42}, {"oldTransType", 1}}});
    return reversal;
}

template <typename Change>
Cost measure(Change change) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    for (int round = 0; round < kRounds; ++round) change();
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    constexpr double kChanges = 4.0 * kRounds;
    return {wall * 1e6 / kChanges, cpu * 1e6 / kChanges};
}

Cost measureStore(platform::UserDefaults& defaults) {
    return measure([&] {
        defaults.setValue("pendingReversals", owedReversal());
        defaults.remove("pendingReversals");
        defaults.setInteger("QPbocRecordCount", 1);
        defaults.setInteger("QPbocRecordCount", 0);
    });
}

// The same four changes, each writing the whole store to a new file.
Cost measureWholeFile(const fs::path& file, platform::Json store) {
    auto write = [&] {
        if (!platform::Paths::writePrivateFile(file, platform::dumpJson(store), true)) std::abort();
    };
    return measure([&] {
        store["pendingReversals"] = owedReversal();
        write();
        store.erase("pendingReversals");
        write();
        store["QPbocRecordCount"] = 1;
        write();
        store["QPbocRecordCount"] = 0;
        write();
    });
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
    const fs::path noJournal = freshFolder("nojournal") / "defaults.json";
    fs::create_directories(fs::path(noJournal) += ".journal");  // no journal can be made there

    platform::UserDefaults withJournal(journaled);
    platform::UserDefaults withoutJournal(noJournal);
    fillLikeTheApp(withJournal);
    fillLikeTheApp(withoutJournal);
    const platform::Json store = appLikeStore();
    // Warm-up: the journal fills and folds once or more.
    measureStore(withJournal);
    measureWholeFile(whole, store);
    measureStore(withoutJournal);

    const Cost journal = measureStore(withJournal);
    const Cost file = measureWholeFile(whole, store);
    const Cost fallback = measureStore(withoutJournal);
    std::printf("durable defaults change (%d changes each, %zu-byte store):\n", 4 * kRounds,
                static_cast<size_t>(fs::file_size(whole)));
    std::printf("  journal record            %8.1f us wall  %7.1f us CPU\n", journal.wallMicros, journal.cpuMicros);
    std::printf("  whole file                %8.1f us wall  %7.1f us CPU\n", file.wallMicros, file.cpuMicros);
    std::printf("  store without a journal   %8.1f us wall  %7.1f us CPU\n", fallback.wallMicros, fallback.cpuMicros);
    std::printf("  whole file / journal: wall %.2f, CPU %.2f\n", file.wallMicros / journal.wallMicros,
                file.cpuMicros / journal.cpuMicros);
    for (const fs::path& path : {journaled, whole, noJournal}) fs::remove_all(path.parent_path());
    return 0;
}
