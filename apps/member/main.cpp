// Runs the emulated member system until interrupted:
//   member_system [--host 127.0.0.1] [--port 8092] [--fixture FILE] [--key PEM] [--journal FILE]
// --journal names the journal file the payment host program writes (payment_host --db FILE):
// the trade list and totals are read from it, and the fixture's seed records are put into it.
// Without it the member system keeps a journal of its own in memory.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/member/MemberServer.h"

int main(int argc, char** argv) {
    sim::MemberServer::Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        std::string value = argv[i + 1];
        if (flag == "--host") options.host = value;
        else if (flag == "--port") options.port = std::atoi(value.c_str());
        else if (flag == "--fixture") options.fixtureFile = value;
        else if (flag == "--key") options.privateKeyFile = value;
        else if (flag == "--journal") options.journalFile = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    // The signals are taken by sigwait below, so every thread started later blocks them and
    // the program sleeps until one comes instead of looking for a flag.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    sim::MemberServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "member system: cannot start on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    std::printf("member system listening on %s\n", server.baseURL().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
