// What the lists the user defaults keep cost when a garbled or planted store holds 100,000
// entries of each (unsettled services, refused offline records): a change of another key
// (a counter taken, a value updated) and the sign-in's read of the unsettled services. Each is
// printed beside the same work on a store holding only what the app keeps in a day (the floor),
// with the ratio: a change costs what it changes, and the read stops at its bound.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "trade/engine/RefusedQPbocRecords.h"
#include "trade/services/UnsettledServices.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPlanted = 100'000;

double processCpuSeconds() {
    timespec instant{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &instant);
    return static_cast<double>(instant.tv_sec) + static_cast<double>(instant.tv_nsec) * 1e-9;
}

struct Cost {
    double wallMicros;
    double cpuMicros;
};

Cost measure(int rounds, const std::function<void()>& work) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    for (int round = 0; round < rounds; ++round) work();
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return {wall * 1e6 / rounds, cpu * 1e6 / rounds};
}

platform::Json notes(int count) {
    platform::Json list = platform::Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"terminal", "R8-EMU-0001"}, {"trace", 1 + i % 999'999}, {"date", "20261216"}, {"transType", 914}});
    return list;
}

platform::Json refusedRecords(int count) {
    platform::Json list = platform::Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"maskedPan", "622202*********0128"}, {"amount", "000000000200"}, {"date", "261216"},
                        {"time", std::to_string(100000 + i % 99999)}, {"code", "51"}});
    return list;
}

void fill(platform::UserDefaults& defaults, int entries) {
    defaults.setValue(pos::UnsettledServices::kDefaultsKey, notes(entries));
    defaults.setValue(pos::RefusedQPbocRecords::kKey, refusedRecords(entries));
}

// A counter taken and a value updated, as a sale does.
Cost storeChange(platform::UserDefaults& defaults) {
    return measure(200, [&] {
        if (!defaults.incrementInteger("traceNO")) std::abort();
        const auto next = [](const std::optional<platform::Json>& n) {
            return std::optional<platform::Json>(n ? n->get<int64_t>() + 1 : 1);
        };
        if (!defaults.update("QPbocRecordCount", next)) std::abort();
    });
}

Cost signInRead() {
    return measure(20, [] {
        if (!pos::UnsettledServices::read()) std::abort();
    });
}

void print(const char* what, const Cost& planted, const Cost& floor) {
    std::printf("  %-28s %10.1f us wall %10.1f us CPU   floor %8.1f us wall   ratio wall %.2f CPU %.2f\n", what,
                planted.wallMicros, planted.cpuMicros, floor.wallMicros, planted.wallMicros / floor.wallMicros,
                planted.cpuMicros / floor.cpuMicros);
}

}  // namespace

int main() {
    const fs::path dir = platform::Paths::tmp() / ("kept-lists-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    platform::UserDefaults small(dir / "small.json");
    platform::UserDefaults planted(dir / "planted.json");
    fill(small, static_cast<int>(pos::UnsettledServices::kMostKept));
    fill(planted, kPlanted);
    storeChange(small);  // warm-up
    const Cost changeFloor = storeChange(small);
    const Cost changePlanted = storeChange(planted);

    // The sign-in reads the standard store.
    auto& standard = platform::UserDefaults::standard();
    standard.setValue(pos::UnsettledServices::kDefaultsKey, notes(static_cast<int>(pos::UnsettledServices::kMostKept)));
    const Cost readFloor = signInRead();
    standard.setValue(pos::UnsettledServices::kDefaultsKey, notes(kPlanted));
    const Cost readPlanted = signInRead();
    standard.remove(pos::UnsettledServices::kDefaultsKey);

    std::printf("kept lists at %d entries against %zu (the bound):\n", kPlanted, pos::UnsettledServices::kMostKept);
    print("store change (2 changes)", changePlanted, changeFloor);
    print("sign-in read of the notes", readPlanted, readFloor);
    fs::remove_all(dir);
    return 0;
}
