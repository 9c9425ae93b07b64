// Runs the emulated feedback service until interrupted, printing each feedback received:
//   feedback_service [--host 127.0.0.1] [--port N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/Condition.h"
#include "sim/feedback/FeedbackService.h"

namespace {

// A signal handler may portably write little more than a volatile sig_atomic_t, so the handler
// only sets this and the loop in main does the rest.
volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 0;
    // Arguments are taken in pairs, so a last flag without a value is ignored: with "--port"
    // alone, argc is 2 and the loop never runs.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--host") {
            host = argv[i + 1];
        } else if (flag == "--port") {
            // Text that is not a number gives 0, the same as the default.
            port = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: feedback_service [--host H] [--port N]\n");
            return 2;
        }
    }
    sim::FeedbackService service;
    if (!service.start(host, port)) {
        std::fprintf(stderr, "feedback service: cannot start on %s:%d\n", host.c_str(), port);
        return 1;
    }
    std::printf("feedback service at %s\n", service.baseURL().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    platform::Condition idle;
    idle.lock();
    // Count of feedbacks already printed; each pass prints from this index on, so 2 shown of 5
    // received prints indexes 2 to 4.
    size_t shown = 0;
    while (!interrupted) {
        // Nothing signals this local condition; the wait only paces the polling.
        idle.waitFor(platform::milliseconds(200));
        const auto received = service.received();
        for (; shown < received.size(); ++shown) {
            for (const auto& [name, value] : received[shown].query) std::printf("%s=%s\n", name.c_str(), value.c_str());
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    idle.unlock();
    service.stop();
    return 0;
}
