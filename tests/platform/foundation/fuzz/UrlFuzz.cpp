// URL parsing, query items, escapes and resolution on arbitrary text: no crash, and what
// parses once keeps its parts when parsed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::URL;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t split = size / 2;
    if (auto url = URL::parse(text)) {
        auto again = URL::parse(url->string());
        if (!again || again->host() != url->host() || again->port() != url->port() || again->path() != url->path())
            std::abort();
        for (const auto& item : url->queryItems()) (void)URL::queryString({item});
        (void)url->resolve(text.substr(split));
    }
    const std::string encoded = URL::percentEncode(text);
    if (URL::percentDecode(encoded).value_or(std::string(text)) != text) std::abort();
    (void)URL::percentDecode(text);
    return 0;
}
