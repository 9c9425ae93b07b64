// JSON parsing on arbitrary text never throws, and a parsed value survives printing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = platform::parseJson(text);
    if (value && platform::parseJson(platform::dumpJson(*value)) != value) std::abort();
    (void)platform::dumpJson(platform::Json(std::string(text)));
    return 0;
}
