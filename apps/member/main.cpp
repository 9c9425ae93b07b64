// Runs the emulated member system until interrupted:
//   member_system [--host 127.0.0.1] [--port 8092] [--fixture FILE] [--key PEM]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/foundation/Condition.h"
#include "sim/member/MemberServer.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
    sim::MemberServer::Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        std::string value = argv[i + 1];
        if (flag == "--host") options.host = value;
        else if (flag == "--port") options.port = std::atoi(value.c_str());
        else if (flag == "--fixture") options.fixtureFile = value;
        else if (flag == "--key") options.privateKeyFile = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    sim::MemberServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "member system: cannot start on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    std::printf("member system listening on %s\n", server.baseURL().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    platform::Condition idle;
    idle.lock();
    while (!interrupted) idle.waitFor(platform::milliseconds(200));
    idle.unlock();
    server.stop();
    return 0;
}
