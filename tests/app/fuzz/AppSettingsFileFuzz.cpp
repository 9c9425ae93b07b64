// fuzz-replay-inputs: 200
// The app's settings file of arbitrary bytes: read or refused with a reason, never a port
// outside 1..65535.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/AppSettings.h"
#include "platform/foundation/Paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto file = platform::Paths::tmp() / "fuzz-settings.json";
    if (!platform::Paths::writePrivateFile(file, data, size)) return 0;
    std::string error;
    const auto settings = pos::AppSettings::fromJsonFile(file, &error);
    if (!settings && error.empty()) std::abort();
    if (settings && (settings->tradePort == 0 || settings->kmsPort == 0)) std::abort();
    return 0;
}
