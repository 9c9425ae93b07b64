// Runs the emulated payment host (trade port) and key-management host until interrupted.
// Usage: payment_host [--trade-port N] [--kms-port N]   (defaults 29100 and 29110)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/host/PaymentHost.h"

namespace {

bool parsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: payment_host [--trade-port N] [--kms-port N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t tradePort = sim::PaymentHost::kTradePort;
    uint16_t kmsPort = sim::PaymentHost::kKeyManagementPort;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        uint16_t* target = option == "--trade-port" ? &tradePort : option == "--kms-port" ? &kmsPort : nullptr;
        if (!target || !parsePort(argv[++i], *target)) return usage();
    }

    // The signals are taken by sigwait below, so every thread started later blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    sim::PaymentHost host;
    if (!host.start(tradePort, kmsPort)) {
        std::fprintf(stderr, "payment_host: cannot listen on ports %u and %u\n", tradePort, kmsPort);
        return 1;
    }
    std::printf("payment host on 127.0.0.1:%u, key-management host on 127.0.0.1:%u\n", host.trade().port(),
                host.keyManagement().port());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    host.stop();
    return 0;
}
