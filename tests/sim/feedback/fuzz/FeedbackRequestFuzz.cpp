// fuzz-max-len: 1048576
// The feedback service's requests of arbitrary bytes, read by the packaged HTTP library as the
// service's connection reads them (a request line up to 8 KiB, header lines up to 8 KiB each
// in any number, a body of any length: the cap holds several of each) and answered by the
// service's route, which records each one with its query decoded. Every request recorded gets
// an answer, and its target is kept as it was sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/feedback/FeedbackService.h"
#include "tests/support/FuzzHttpExchange.h"

namespace {

sim::FeedbackService& service() {
    static sim::FeedbackService made;
    return made;
}

fuzzsupport::FuzzHttpExchange& connection() {
    static fuzzsupport::FuzzHttpExchange* made = [] {
        auto* exchange = new fuzzsupport::FuzzHttpExchange;
        service().addRoutes(*exchange);
        return exchange;
    }();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    service().clearReceived();
    const std::string answers = connection().exchange(bytes);
    const auto received = service().received();
    if (!received.empty() && answers.rfind("HTTP/1.1 ", 0) != 0) std::abort();
    for (const auto& request : received)
        if (request.target.empty() || bytes.find(request.target) == std::string::npos) std::abort();
    return 0;
}
