// What the copies kept aside beside the user defaults cost a start: a store opened and its copies
// scrubbed, as the app does at every launch. Beside it in the same run, the floor: the same start
// of a store with no copy at all. An earlier release left twelve large copies holding card
// numbers; the first start prunes them to the newest eight and scrubs those, and every later start
// reads none. Prints each and the ratios to the floor (a later start stays within a small
// multiple of it, where the first is hundreds of times it).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPile = 12;
constexpr size_t kCopyBytes = 4 * 1024 * 1024;
constexpr int kLaterStarts = 20;
const std::string kCardNumber = "6222021234567890128";

fs::path freshFolder(const std::string& name) {
    fs::path dir = platform::Paths::tmp() / ("defaults-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A copy as the earlier release kept it: its settings, card numbers among them, and padding.
void plantEarlierCopy(const fs::path& copy) {
    std::string bytes = R"({"RefusedQPbocRecords":[{"pan":")" + kCardNumber + R"("}],"padding":")";
    bytes.resize(kCopyBytes - 2, 'x');
    bytes += "\"}";
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
}

bool maskCardNumber(std::string& bytes) {
    bool changed = false;
    for (size_t at = bytes.find(kCardNumber); at != std::string::npos; at = bytes.find(kCardNumber, at)) {
        bytes.replace(at + 6, kCardNumber.size() - 10, kCardNumber.size() - 10, '*');
        changed = true;
    }
    return changed;
}

// One launch's work on the store: opened, its copies scrubbed. Microseconds of wall time.
double startMicros(const fs::path& file) {
    const auto begin = std::chrono::steady_clock::now();
    platform::UserDefaults defaults(file);
    if (!defaults.scrubKeptAside(maskCardNumber, true)) std::abort();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
}

double averageStartMicros(const fs::path& file) {
    double total = 0;
    for (int i = 0; i < kLaterStarts; ++i) total += startMicros(file);
    return total / kLaterStarts;
}

}  // namespace

int main() {
    const fs::path bare = freshFolder("keptaside-none") / "defaults.json";
    const fs::path piled = freshFolder("keptaside-pile") / "defaults.json";
    for (const auto& file : {bare, piled}) platform::UserDefaults(file).setString("user", "13800000001");
    for (int n = 0; n < kPile; ++n)
        plantEarlierCopy(piled.parent_path() / ("defaults.json" + std::string(platform::UserDefaults::kAsideMark) +
                                                std::to_string(1765000000 + n)));

    (void)averageStartMicros(bare);  // warm-up
    const double floor = averageStartMicros(bare);
    const double first = startMicros(piled);
    const double later = averageStartMicros(piled);
    std::printf("start of the user defaults with their copies kept aside scrubbed (%d copies of %zu bytes left):\n",
                kPile, kCopyBytes);
    std::printf("  no copy (floor)        %10.1f us\n", floor);
    std::printf("  first start            %10.1f us\n", first);
    std::printf("  later start            %10.1f us\n", later);
    std::printf("  first / floor %.1f, later / floor %.2f\n", first / floor, later / floor);
    for (const fs::path& path : {bare, piled}) fs::remove_all(path.parent_path());
    return 0;
}
