// fuzz-replay-inputs: 200
// The user-defaults file of arbitrary bytes: loaded, or kept aside as damaged, then every reading of
// a key holds and the store still takes writes. Input starting with 'J' is instead one record
// of the store's journal (checksummed as written), replayed over an empty file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <filesystem>
#include <string_view>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WriteAheadJournal.h"

namespace {

void readEveryKey(const platform::UserDefaults& defaults) {
    for (const char* key : {"traceNO", "batchNO", "login.username", "login.remember.password", ""}) {
        (void)defaults.has(key);
        (void)defaults.string(key);
        (void)defaults.integer(key);
        (void)defaults.doubleValue(key);
        (void)defaults.boolValue(key);
        (void)defaults.value(key);
    }
}

void takeNumber(platform::UserDefaults& defaults) {
    const int64_t before = defaults.integer("traceNO");
    const std::optional<int64_t> after = defaults.incrementInteger("traceNO");
    if (!after || (before < INT64_MAX && *after != before + 1)) std::abort();
}

// Damaged inputs are kept aside beside the file: they go, so that the folder does not fill.
void removeKeptAside(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + platform::UserDefaults::kAsideMark;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), error);
    }
}

int replayJournalRecord(std::span<const uint8_t> record) {
    static const auto file = platform::Paths::tmp() / "fuzz-defaults-journal.json";
    constexpr std::string_view kEmpty = "{}";
    if (!platform::Paths::writePrivateFile(file, kEmpty, true)) return 0;
    {
        platform::WriteAheadJournal journal(std::filesystem::path(file) += ".journal");
        if (!journal.start(kEmpty) || !journal.append(record)) return 0;
    }
    platform::UserDefaults defaults(file);
    readEveryKey(defaults);
    takeNumber(defaults);
    defaults.reload();
    readEveryKey(defaults);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 'J') return replayJournalRecord({data + 1, size - 1});
    static const auto file = platform::Paths::tmp() / "fuzz-defaults.json";
    if (!platform::Paths::writePrivateFile(file, data, size)) return 0;
    {
        platform::UserDefaults defaults(file);
        readEveryKey(defaults);
        // Writing syncs the file to the disk: only some inputs write, so the replay stays quick.
        if (size % 16 == 0) {
            takeNumber(defaults);
            defaults.reload();
        }
    }
    removeKeptAside(file);
    return 0;
}
