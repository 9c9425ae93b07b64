// The trade-host connection (run-loop socket, TLS stream, framing) against a bare blocking
// OpenSSL client, both talking over loopback TLS to the emulated host, which runs in a child
// process so that this process's CPU is the client side's alone:
//   - connection set-up: connect, handshake, one message and its answer (which also brings
//     the host's session tickets), close, over and over; the bare client resumes its session
//     and closes with a close notice, as the app does. CPU and wall time per connection for
//     both, and the set-up alone (less one message's CPU, measured below);
//   - an open connection's message rate (a message, its answer, the next), with CPU per
//     message.
// Both are measured in alternating rounds, the bare client's and the app's side by side in each;
// prints both sides and the median of the rounds' ratios.
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/BareTlsClient.h"
#include "net/socket/SSLSocketConnection.h"
#include "net/socket/SocketLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "sim/host/FrameReader.h"
#include "sim/host/TlsServer.h"

namespace {

// Rounds of measures, and what each round measures: the medians of the rounds' ratios are
// printed, so that a burst of other work on the machine spoils one round, not the result.
constexpr int kRounds = 15;
constexpr int kConnectionsPerRound = 100;
constexpr int kMessagesPerRound = 1000;
const platform::Bytes kPayload(200, 0x42);

double processCpu() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double elapsedSeconds(platform::TimePoint start) { return platform::toSeconds(platform::Clock::now() - start); }

// What a run of the same step cost, per step.
struct Cost {
    double cpu = 0;   // seconds of this process's CPU
    double wall = 0;  // seconds
    bool ok = false;
};

// The emulated host in a child process; it ends when its pipe is closed.
class ChildHost {
public:
    bool start() {
        int portPipe[2], lifePipe[2];
        if (::pipe(portPipe) != 0 || ::pipe(lifePipe) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(portPipe[0]);
            ::close(lifePipe[1]);
            sim::TlsServer host("bench host");
            uint16_t port = host.start(0) ? host.port() : 0;
            [[maybe_unused]] ssize_t written = ::write(portPipe[1], &port, sizeof port);
            char end;
            while (::read(lifePipe[0], &end, 1) > 0) {
            }
            host.stop();
            ::_exit(0);
        }
        ::close(portPipe[1]);
        ::close(lifePipe[0]);
        life_ = lifePipe[1];
        const bool read = ::read(portPipe[0], &port_, sizeof port_) == sizeof port_;
        ::close(portPipe[0]);
        return pid_ > 0 && read && port_ != 0;
    }
    ~ChildHost() {
        if (life_ >= 0) ::close(life_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    int life_ = -1;
    uint16_t port_ = 0;
};

// Drives the app's connection: `messages` exchanges once secure, then a disconnect.
class Driver : public pos::ConnectionDelegate {
public:
    explicit Driver(int messages) : messages_(messages) {}
    std::shared_ptr<pos::SSLSocketConnection> connection;
    int answers = 0;
    bool failed = false;
    bool closed = false;
    platform::TimePoint start, end;
    double cpuStart = 0, cpuEnd = 0;
    void onConnectSuccess() override {
        start = platform::Clock::now();
        cpuStart = processCpu();
        connection->send(kPayload);
    }
    void onSend() override { connection->recv(); }
    void onRecv(const platform::Bytes&) override {
        if (++answers < messages_) {
            connection->send(kPayload);
            return;
        }
        end = platform::Clock::now();
        cpuEnd = processCpu();
        connection->disconnect();
    }
    void onDisconnectSuccess() override { closed = true; }
    void onError(int32_t, const std::optional<platform::Error>&) override { failed = true; }

private:
    int messages_;
};

// Where the app's connections go: the host's port and its certificate, read from its file
// once (the bare client reads no file either).
struct Target {
    uint16_t port = 0;
    platform::Bytes certificate;
};

std::shared_ptr<Driver> runConnection(const Target& target, int messages) {
    auto driver = std::make_shared<Driver>(messages);
    driver->connection = std::make_shared<pos::SSLSocketConnection>();
    driver->connection->setHost("127.0.0.1");
    driver->connection->setPort(target.port);
    driver->connection->setCertificate(target.certificate);
    driver->connection->setDelegate(driver);
    driver->connection->connect();
    platform::RunLoop::main()->runUntil([&] { return driver->closed || driver->failed; }, platform::seconds(120));
    return driver;
}

// One open connection of the app: `messages` exchanges, per message.
Cost connectionMessages(const Target& target, int messages) {
    auto driver = runConnection(target, messages);
    if (driver->failed || driver->answers < messages) return {};
    return {(driver->cpuEnd - driver->cpuStart) / messages, platform::toSeconds(driver->end - driver->start) / messages,
            true};
}

// `connections` connections of the app one after another, per connection.
Cost connectionSetUps(const Target& target, int connections) {
    const double cpu = processCpu();
    const auto start = platform::Clock::now();
    for (int i = 0; i < connections; ++i) {
        auto driver = runConnection(target, 1);
        if (driver->failed || !driver->closed) return {};
    }
    return {(processCpu() - cpu) / connections, elapsedSeconds(start) / connections, true};
}

bool bareExchange(bench::BareTlsClient& client, const std::vector<uint8_t>& frame) {
    if (!client.write(frame)) return false;
    sim::FrameReader reader;
    uint8_t chunk[4096];
    while (!reader.next()) {
        int n = client.readSome(chunk, sizeof chunk);
        if (n <= 0) return false;
        reader.feed(chunk, static_cast<size_t>(n));
    }
    return true;
}

// The bare client, kept for the whole run so that every connection after its first resumes.
class Bare {
public:
    explicit Bare(uint16_t port)
        : client_(port, bench::BareTlsClient::Manner::Resuming), frame_(*sim::FrameReader::frame(kPayload)) {}

    bool exchangeOnce() {
        const bool ok = client_.connect() && bareExchange(client_, frame_);
        client_.close();
        return ok;
    }

    Cost setUps(int connections) {
        const double cpu = processCpu();
        const auto start = platform::Clock::now();
        for (int i = 0; i < connections; ++i)
            if (!exchangeOnce()) return {};
        return {(processCpu() - cpu) / connections, elapsedSeconds(start) / connections, true};
    }

    Cost messages(int count) {
        if (!client_.connect()) return {};
        const double cpu = processCpu();
        const auto start = platform::Clock::now();
        for (int i = 0; i < count; ++i)
            if (!bareExchange(client_, frame_)) return {};
        const Cost cost{(processCpu() - cpu) / count, elapsedSeconds(start) / count, true};
        client_.close();
        return cost;
    }

    int resumedCount() const { return client_.resumedCount(); }

private:
    bench::BareTlsClient client_;
    std::vector<uint8_t> frame_;
};

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

// One round's four measures, the bare client's and the app's taken next to each other.
struct Round {
    Cost bareSetUp, appSetUp, bareMessage, appMessage;
    bool ok() const { return bareSetUp.ok && appSetUp.ok && bareMessage.ok && appMessage.ok; }
    // The set-up alone: a connection's cost less one message's.
    double bareSetUpAlone() const { return bareSetUp.cpu - bareMessage.cpu; }
    double appSetUpAlone() const { return appSetUp.cpu - appMessage.cpu; }
};

// Runs the round's measures, the app's first in every other round so that a drift of the
// machine's speed over the run falls on both sides alike.
Round measureRound(Bare& bare, const Target& target, bool appFirst) {
    Round round;
    const auto bareSide = [&] {
        round.bareSetUp = bare.setUps(kConnectionsPerRound);
        round.bareMessage = bare.messages(kMessagesPerRound);
    };
    const auto appSide = [&] {
        round.appSetUp = connectionSetUps(target, kConnectionsPerRound);
        round.appMessage = connectionMessages(target, kMessagesPerRound);
    };
    if (appFirst) {
        appSide();
        bareSide();
    } else {
        bareSide();
        appSide();
    }
    return round;
}

// The median of a measure over the rounds, with the rounds' values in order, as "m (a b c)".
template <typename Measure>
std::pair<double, std::string> medianOf(const std::vector<Round>& rounds, Measure measure) {
    std::vector<double> values;
    std::string listed;
    char text[32];
    for (const Round& round : rounds) {
        values.push_back(measure(round));
        std::snprintf(text, sizeof text, "%s%.2f", listed.empty() ? "" : " ", values.back());
        listed += text;
    }
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return {sorted.empty() ? 0.0 : sorted[sorted.size() / 2], listed};
}

}  // namespace

int main() {
    ChildHost host;  // forked before this process starts any thread
    if (!host.start()) {
        std::fprintf(stderr, "cannot start the emulated host\n");
        return 1;
    }
    pos::SocketLog::setEnabled(false);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const Target target{host.port(), platform::Bundle::main()
                                         .dataForResource("test_product_prefix_kms", "cer")
                                         .value_or(platform::Bytes{})};
    // Each side's first connection makes a full handshake and is not counted.
    Bare bare(host.port());
    if (!bare.exchangeOnce() || runConnection(target, 1)->failed) {
        std::fprintf(stderr, "the first connections failed\n");
        return 1;
    }
    const int resumedBefore = bare.resumedCount();
    std::vector<Round> rounds;
    for (int i = 0; i < kRounds; ++i) {
        rounds.push_back(measureRound(bare, target, i % 2 == 1));
        if (!rounds.back().ok()) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            return 1;
        }
    }
    const int bareConnections = kRounds * (kConnectionsPerRound + 1);  // with each round's message connection
    const int bareResumed = bare.resumedCount() - resumedBefore;

    const auto median = [&](auto measure) { return medianOf(rounds, measure).first; };
    std::printf("load average %.2f %.2f %.2f; %d rounds, the bare client's and the app's measures side by side in "
                "each\n",
                load[0], load[1], load[2], kRounds);
    std::printf("connection (connect, handshake, one message, close), %d per round; bare client resumed %d of %d\n",
                kConnectionsPerRound, bareResumed, bareConnections);
    std::printf("  bare OpenSSL client:   median CPU %.1f us, wall %.1f us; set-up alone CPU %.1f us\n",
                1e6 * median([](const Round& r) { return r.bareSetUp.cpu; }),
                1e6 * median([](const Round& r) { return r.bareSetUp.wall; }),
                1e6 * median([](const Round& r) { return r.bareSetUpAlone(); }));
    std::printf("  trade-host connection: median CPU %.1f us, wall %.1f us; set-up alone CPU %.1f us\n",
                1e6 * median([](const Round& r) { return r.appSetUp.cpu; }),
                1e6 * median([](const Round& r) { return r.appSetUp.wall; }),
                1e6 * median([](const Round& r) { return r.appSetUpAlone(); }));
    const auto setUpCpu = medianOf(rounds, [](const Round& r) { return ratio(r.bareSetUp.cpu, r.appSetUp.cpu); });
    const auto setUpWall = medianOf(rounds, [](const Round& r) { return ratio(r.bareSetUp.wall, r.appSetUp.wall); });
    const auto setUpAlone =
        medianOf(rounds, [](const Round& r) { return ratio(r.bareSetUpAlone(), r.appSetUpAlone()); });
    std::printf("  median ratio (bare/connection): CPU %.2f, wall %.2f, set-up alone CPU %.2f\n", setUpCpu.first,
                setUpWall.first, setUpAlone.first);
    std::printf("    rounds, set-up alone CPU: %s\n", setUpAlone.second.c_str());
    std::printf("open connection, %d messages of %zu bytes per round\n", kMessagesPerRound, kPayload.size());
    std::printf("  bare OpenSSL client:     median %.0f messages/s, CPU %.1f us per message\n",
                ratio(1, median([](const Round& r) { return r.bareMessage.wall; })),
                1e6 * median([](const Round& r) { return r.bareMessage.cpu; }));
    std::printf("  trade-host connection:   median %.0f messages/s, CPU %.1f us per message\n",
                ratio(1, median([](const Round& r) { return r.appMessage.wall; })),
                1e6 * median([](const Round& r) { return r.appMessage.cpu; }));
    const auto rate = medianOf(rounds, [](const Round& r) { return ratio(r.bareMessage.wall, r.appMessage.wall); });
    const auto messageCpu = medianOf(rounds, [](const Round& r) { return ratio(r.bareMessage.cpu, r.appMessage.cpu); });
    std::printf("  median ratio (connection/bare): rate %.2f, CPU (bare/connection) %.2f\n", rate.first,
                messageCpu.first);
    std::printf("    rounds, rate: %s\n", rate.second.c_str());
    return 0;
}
