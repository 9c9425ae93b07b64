// fuzz-max-len: 1048576
// The update server's requests of arbitrary bytes, read by the packaged HTTP library as the
// server's connection reads them (a request line up to 8 KiB, header lines up to 8 KiB each
// in any number, a body of any length: the cap holds several of each) and answered by the
// server's routes: the update document, a firmware package or not found. Every request the
// routes saw is recorded with its method (GET, POST, or HEAD, which the GET route answers
// without the body) and gets an answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/update/UpdateServer.h"
#include "tests/support/FuzzHttpExchange.h"

namespace {

sim::UpdateServer& server() {
    static sim::UpdateServer made(sim::UpdateServer::defaultOptions());
    return made;
}

fuzzsupport::FuzzHttpExchange& connection() {
    static fuzzsupport::FuzzHttpExchange* made = [] {
        auto* exchange = new fuzzsupport::FuzzHttpExchange;
        server().addRoutes(*exchange);
        return exchange;
    }();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& exchange = connection();
    server().clearReceived();
    const std::string answers = exchange.exchange(std::string(reinterpret_cast<const char*>(data), size));
    const auto received = server().received();
    if (!received.empty() && answers.rfind("HTTP/1.1 ", 0) != 0) std::abort();
    for (const auto& request : received)
        if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") std::abort();
    return 0;
}
