// The user-defaults file of arbitrary bytes: loaded or taken as empty, then every reading of
// a key holds and the store still takes writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto file = platform::Paths::tmp() / "fuzz-defaults.json";
    if (!platform::Paths::writePrivateFile(file, data, size)) return 0;
    platform::UserDefaults defaults(file);
    for (const char* key : {"traceNO", "batchNO", "login.username", "login.remember.password", ""}) {
        (void)defaults.has(key);
        (void)defaults.string(key);
        (void)defaults.integer(key);
        (void)defaults.doubleValue(key);
        (void)defaults.boolValue(key);
        (void)defaults.value(key);
    }
    // Writing syncs the file to the disk: only some inputs write, so the replay stays quick.
    if (size % 16 != 0) return 0;
    const int64_t before = defaults.integer("traceNO");
    const int64_t after = defaults.incrementInteger("traceNO");
    if (before < INT64_MAX && after != before + 1) std::abort();
    defaults.reload();
    return 0;
}
