// Reads arbitrary bytes as a partner's call-in URL: no input may read out of bounds, a call
// is accepted only with a matching signature and every required parameter, and a refusal
// answer is only written for a call that names its answer address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/PartnerCallIn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto reading = pos::PartnerCallIn::read(url);
    if (reading.accepted) {
        const size_t mark = url.find('?');
        if (mark == std::string_view::npos) std::abort();
        if (!pos::PartnerCallIn::signatureMatches(url.substr(mark + 1, url.find('#', mark) - mark - 1))) std::abort();
        if (reading.accepted->appid.empty() || reading.accepted->callback.empty()) std::abort();
    }
    const auto answer = pos::PartnerCallIn::refusalURL(reading, reading.description);
    if (answer.has_value() != reading.callback.has_value()) std::abort();
    return 0;
}
