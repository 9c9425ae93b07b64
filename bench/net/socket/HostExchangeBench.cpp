// The trade-host connection (run-loop socket, TLS stream, framing) against a bare blocking
// OpenSSL client, both talking over loopback TLS to the emulated host, which runs in a child
// process so that this process's CPU is the client side's alone:
//   - connection set-up: connect, handshake, one message and its answer (which also brings
//     the host's session tickets), close, over and over; the bare client resumes its session
//     and closes with a close notice, as the app does. CPU and wall time per connection for
//     both, and the set-up alone (less one message's CPU, measured below);
//   - an open connection's message rate (a message, its answer, the next), with CPU per
//     message.
// Prints both sides and their ratios.
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "bench/support/BareTlsClient.h"
#include "net/socket/SSLSocketConnection.h"
#include "net/socket/SocketLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "sim/host/FrameReader.h"
#include "sim/host/TlsServer.h"

namespace {

constexpr int kMessages = 2000;
constexpr int kConnections = 200;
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

Cost connectionMessage(const Target& target) {
    auto driver = runConnection(target, kMessages);
    if (driver->failed || driver->answers < kMessages) return {};
    return {(driver->cpuEnd - driver->cpuStart) / kMessages, platform::toSeconds(driver->end - driver->start) / kMessages,
            true};
}

Cost connectionSetUp(const Target& target) {
    if (runConnection(target, 1)->failed) return {};  // the first connection's full handshake
    const double cpu = processCpu();
    const auto start = platform::Clock::now();
    for (int i = 0; i < kConnections; ++i) {
        auto driver = runConnection(target, 1);
        if (driver->failed || !driver->closed) return {};
    }
    return {(processCpu() - cpu) / kConnections, elapsedSeconds(start) / kConnections, true};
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

Cost bareMessage(uint16_t port) {
    bench::BareTlsClient client(port, bench::BareTlsClient::Manner::Resuming);
    const auto frame = *sim::FrameReader::frame(kPayload);
    if (!client.connect()) return {};
    const double cpu = processCpu();
    const auto start = platform::Clock::now();
    for (int i = 0; i < kMessages; ++i)
        if (!bareExchange(client, frame)) return {};
    return {(processCpu() - cpu) / kMessages, elapsedSeconds(start) / kMessages, true};
}

Cost bareSetUp(uint16_t port, int* resumed) {
    bench::BareTlsClient client(port, bench::BareTlsClient::Manner::Resuming);
    const auto frame = *sim::FrameReader::frame(kPayload);
    if (!client.connect() || !bareExchange(client, frame)) return {};
    client.close();
    const int resumedBefore = client.resumedCount();
    const double cpu = processCpu();
    const auto start = platform::Clock::now();
    for (int i = 0; i < kConnections; ++i) {
        if (!client.connect() || !bareExchange(client, frame)) return {};
        client.close();
    }
    *resumed = client.resumedCount() - resumedBefore;
    return {(processCpu() - cpu) / kConnections, elapsedSeconds(start) / kConnections, true};
}

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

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
    int bareResumed = 0;
    const Cost bareSetUpCost = bareSetUp(host.port(), &bareResumed);
    const Target target{host.port(), platform::Bundle::main()
                                         .dataForResource("test_product_prefix_kms", "cer")
                                         .value_or(platform::Bytes{})};
    const Cost appSetUpCost = connectionSetUp(target);
    const Cost bareMessageCost = bareMessage(host.port());
    const Cost appMessageCost = connectionMessage(target);
    const bool ok = bareSetUpCost.ok && appSetUpCost.ok && bareMessageCost.ok && appMessageCost.ok;

    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("connection (connect, handshake, one message, close), per connection; bare client resumed %d of %d\n",
                bareResumed, kConnections);
    std::printf("  bare OpenSSL client:   CPU %.1f us, wall %.1f us; set-up alone CPU %.1f us\n",
                1e6 * bareSetUpCost.cpu, 1e6 * bareSetUpCost.wall, 1e6 * (bareSetUpCost.cpu - bareMessageCost.cpu));
    std::printf("  trade-host connection: CPU %.1f us, wall %.1f us; set-up alone CPU %.1f us\n",
                1e6 * appSetUpCost.cpu, 1e6 * appSetUpCost.wall, 1e6 * (appSetUpCost.cpu - appMessageCost.cpu));
    std::printf("  ratio (bare/connection): CPU %.2f, wall %.2f, set-up alone CPU %.2f\n",
                ratio(bareSetUpCost.cpu, appSetUpCost.cpu), ratio(bareSetUpCost.wall, appSetUpCost.wall),
                ratio(bareSetUpCost.cpu - bareMessageCost.cpu, appSetUpCost.cpu - appMessageCost.cpu));
    std::printf("open connection, %d messages of %zu bytes\n", kMessages, kPayload.size());
    std::printf("  bare OpenSSL client:     %.0f messages/s, CPU %.1f us per message\n",
                ratio(1, bareMessageCost.wall), 1e6 * bareMessageCost.cpu);
    std::printf("  trade-host connection:   %.0f messages/s, CPU %.1f us per message\n",
                ratio(1, appMessageCost.wall), 1e6 * appMessageCost.cpu);
    std::printf("  ratio (connection/bare): rate %.2f, CPU (bare/connection) %.2f\n",
                ratio(bareMessageCost.wall, appMessageCost.wall), ratio(bareMessageCost.cpu, appMessageCost.cpu));
    return ok ? 0 : 1;
}
