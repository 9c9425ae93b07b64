// Runs the emulated payment host (trade port) and key-management host until interrupted.
// Usage: payment_host [--echo] [--trade-port N] [--kms-port N] [--idle-timeout SECONDS] [--db FILE]
//   (defaults 29100, 29110 and 90; port 0 lets the system choose, the ports are printed;
//   the journal is kept in FILE, else in memory, and signature images beside it in
//   FILE-without-extension-signatures/; --echo answers every frame with itself
//   instead of the host's messages, for load runs)
// For crash tests, PAYMENT_HOST_DIE_AT=TYPE:POINT[:N] makes the host kill itself (SIGKILL) the
// N-th time (default the first) a message of trade type TYPE reaches POINT: journaled (the request
// journaled, its trace not yet noted), before-booking, inside-booking (the
// transaction open, the trade row written), after-booking or before-reply (the reply journaled,
// not yet sent); and 0:reading-trade, as a trade is about to be read by its id (a reversed void's
// or refund's sale).
#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/host/PaymentHost.h"

namespace {

bool parsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool parseSeconds(const char* text, double& seconds) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (!end || *end != '\0' || !(value > 0) || value > 86400) return false;
    seconds = value;
    return true;
}

// The hook that makes the host die at the point PAYMENT_HOST_DIE_AT names; none when unset.
sim::HostJournal::PointHook dieAtHook() {
    const char* named = std::getenv("PAYMENT_HOST_DIE_AT");
    if (!named) return nullptr;
    const std::string text = named;
    const auto colon = text.find(':');
    if (colon == std::string::npos) return nullptr;
    const int transType = std::atoi(text.substr(0, colon).c_str());
    std::string point = text.substr(colon + 1);
    int times = 1;
    if (const auto count = point.find(':'); count != std::string::npos) {
        times = std::max(1, std::atoi(point.substr(count + 1).c_str()));
        point.resize(count);
    }
    auto reachedTimes = std::make_shared<std::atomic<int>>(0);
    return [transType, point, times, reachedTimes](const char* reached, int type) {
        if (type == transType && point == reached && ++*reachedTimes == times) std::raise(SIGKILL);
    };
}

int usage() {
    std::fprintf(stderr, "usage: payment_host [--echo] [--trade-port N] [--kms-port N] [--idle-timeout SECONDS] [--db FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t tradePort = sim::PaymentHost::kTradePort;
    uint16_t kmsPort = sim::PaymentHost::kKeyManagementPort;
    double idleSeconds = platform::toSeconds(sim::TlsServer::kIdleTimeout);
    std::string journalPath = ":memory:";
    bool echo = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--echo") {
            echo = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        if (option == "--idle-timeout") {
            if (!parseSeconds(argv[++i], idleSeconds)) return usage();
            continue;
        }
        if (option == "--db") {
            journalPath = argv[++i];
            continue;
        }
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

    sim::PaymentHost host(journalPath);
    if (!echo) host.serveMessages();
    host.setPointHook(dieAtHook());
    if (!host.journal().isOpen()) {
        std::fprintf(stderr, "payment_host: cannot open the journal %s\n", journalPath.c_str());
        return 1;
    }
    host.trade().setIdleTimeout(platform::seconds(idleSeconds));
    host.keyManagement().setIdleTimeout(platform::seconds(idleSeconds));
    if (!host.start(tradePort, kmsPort)) {
        std::fprintf(stderr, "payment_host: cannot start: its journal cannot be read, or ports %u and %u cannot be opened\n",
                     tradePort, kmsPort);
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
