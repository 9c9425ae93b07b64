// A bounded load against the payment host program (apps/host/payment_host) on 127.0.0.1,
// printing the host's resident memory (VmRSS) before, under and after the load:
//   - 300 silent connections held open (half plain TCP, half after the TLS handshake);
//   - 2000 frames of 1 KiB, sent and answered by 16 clients at a time, each reconnecting
//     every 25 frames;
//   - one frame announcing more than the host takes;
//   - then the host's idle time-out (started with --idle-timeout 3) closes the silent ones,
//     those that never started TLS too, and the host gives back what they held;
//   all of it twice. It exits 1 unless every frame is answered, the oversized one refused,
//   every silent connection closed and the second round ends no more than 3 MiB larger.
// Usage: bench_net_socket_HostLoad [PATH_TO_payment_host]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 2000;
constexpr int kClients = 16;
constexpr int kFramesPerConnection = 25;
constexpr int kIdleConnections = 300;
constexpr size_t kBodySize = 1024;
constexpr int kIdleTimeoutSeconds = 3;
constexpr int kSocketTimeoutSeconds = 20;  // no step of the run waits longer
constexpr int kRounds = 2;
constexpr int kSettleSamples = 20;
constexpr auto kSettleInterval = std::chrono::milliseconds(100);
// A host that gives back what its connections held ends each round at about the same size.
constexpr long kRoundGrowthLimitKiB = 3072;

struct Host {
    pid_t pid = -1;
    uint16_t tradePort = 0;
};

// Starts the program with system-chosen ports and reads them from its first line.
Host startHost(const std::string& path) {
    int out[2];
    if (::pipe(out) != 0) return {};
    Host host;
    host.pid = ::fork();
    if (host.pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::string idle = std::to_string(kIdleTimeoutSeconds);
        ::execl(path.c_str(), path.c_str(), "--echo", "--trade-port", "0", "--kms-port", "0", "--idle-timeout",
                idle.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char line[256] = {0};
    size_t used = 0;
    pollfd readable = {out[0], POLLIN, 0};
    while (used + 1 < sizeof line && !std::strchr(line, '\n') && ::poll(&readable, 1, kSocketTimeoutSeconds * 1000) > 0) {
        ssize_t n = ::read(out[0], line + used, sizeof line - 1 - used);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    ::close(out[0]);
    unsigned trade = 0, kms = 0;
    if (std::sscanf(line, "payment host on 127.0.0.1:%u, key-management host on 127.0.0.1:%u", &trade, &kms) == 2)
        host.tradePort = static_cast<uint16_t>(trade);
    return host;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            break;
        }
        status.ignore(4096, '\n');
    }
    return value;
}

// The host's lowest VmRSS over a short while: the last connections close a moment before
// their threads have given back what they held.
long settledResidentKiB(pid_t pid) {
    long lowest = residentKiB(pid);
    for (int i = 0; i < kSettleSamples; ++i) {
        std::this_thread::sleep_for(kSettleInterval);
        lowest = std::min(lowest, residentKiB(pid));
    }
    return lowest;
}

int connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{kSocketTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct TlsLink {
    int fd = -1;
    SSL* ssl = nullptr;
    ~TlsLink() {
        if (ssl) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
    }
};

bool open(TlsLink& link, SSL_CTX* context, uint16_t port) {
    link.fd = connectTo(port);
    if (link.fd < 0) return false;
    link.ssl = SSL_new(context);
    SSL_set_fd(link.ssl, link.fd);
    return SSL_connect(link.ssl) == 1;
}

bool writeAll(SSL* ssl, const std::vector<uint8_t>& bytes) {
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

bool readExactly(SSL* ssl, uint8_t* out, size_t length) {
    while (length > 0) {
        int n = SSL_read(ssl, out, static_cast<int>(length));
        if (n <= 0) return false;
        out += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint8_t> frameOf(size_t bodySize, uint8_t fill) {
    std::vector<uint8_t> frame(2 + bodySize, fill);
    frame[0] = static_cast<uint8_t>(bodySize >> 8);
    frame[1] = static_cast<uint8_t>(bodySize & 0xFF);
    return frame;
}

// One client's share: frames sent and their echoes checked, on a fresh connection every 25.
int runClient(SSL_CTX* context, uint16_t port, int frames) {
    int answered = 0;
    std::vector<uint8_t> answer(2 + kBodySize);
    while (answered < frames) {
        TlsLink link;
        if (!open(link, context, port)) return answered;
        for (int i = 0; i < kFramesPerConnection && answered < frames; ++i) {
            auto frame = frameOf(kBodySize, static_cast<uint8_t>(answered));
            if (!writeAll(link.ssl, frame) || !readExactly(link.ssl, answer.data(), answer.size()) || answer != frame)
                return answered;
            ++answered;
        }
    }
    return answered;
}

// True when the host closes the connection (end of stream or reset) within the wait; what
// it sends first (TLS session tickets, its close notice) is read and dropped.
bool closedByHost(int fd, int waitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable = {fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count()) + 1) <= 0) return false;
        char sink[256];
        ssize_t n;
        while ((n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
    return false;
}

struct Round {
    int answered = 0;
    bool oversizedRefused = false;
    int silent = 0;
    int closed = 0;
    long withIdle = 0, underLoad = 0, after = 0;
};

Round runRound(SSL_CTX* context, const Host& host) {
    Round round;
    std::vector<int> idle;
    std::vector<std::unique_ptr<TlsLink>> idleTls;
    for (int i = 0; i < kIdleConnections / 2; ++i)
        if (int fd = connectTo(host.tradePort); fd >= 0) idle.push_back(fd);
    for (int i = 0; i < kIdleConnections / 2; ++i) {
        auto link = std::make_unique<TlsLink>();
        if (open(*link, context, host.tradePort)) idleTls.push_back(std::move(link));
    }
    round.withIdle = residentKiB(host.pid);

    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&] { answered += runClient(context, host.tradePort, kFrames / kClients); });
    for (auto& client : clients) client.join();
    round.answered = answered;

    TlsLink oversized;
    if (open(oversized, context, host.tradePort)) {
        uint8_t sink[16];
        // The header and the first KiB of a 60000-byte body: the host closes on the header.
        auto frame = frameOf(60000, 7);
        frame.resize(2 + 1024);
        round.oversizedRefused = writeAll(oversized.ssl, frame) && SSL_read(oversized.ssl, sink, sizeof sink) <= 0;
    }
    round.underLoad = residentKiB(host.pid);

    // The host's idle time-out closes the silent connections on its own.
    for (int fd : idle) round.closed += closedByHost(fd, (kIdleTimeoutSeconds + 5) * 1000);
    for (auto& link : idleTls) round.closed += closedByHost(link->fd, (kIdleTimeoutSeconds + 5) * 1000);
    round.silent = static_cast<int>(idle.size() + idleTls.size());
    round.after = settledResidentKiB(host.pid);
    for (int fd : idle) ::close(fd);
    return round;
}

std::string defaultHostPath() {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / "../../../apps/host/payment_host").lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string path = argc > 1 ? argv[1] : defaultHostPath();
    Host host = startHost(path);
    if (host.pid <= 0 || host.tradePort == 0) {
        std::fprintf(stderr, "cannot start %s\n", path.c_str());
        if (host.pid > 0) ::kill(host.pid, SIGKILL);
        return 1;
    }
    std::printf("host VmRSS before the load: %ld KiB\n", residentKiB(host.pid));
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    bool allWell = true;
    long firstAfter = -1;
    // The same load twice: a host that bounds what it holds ends both rounds at about the same size.
    for (int round = 1; round <= kRounds; ++round) {
        Round result = runRound(context, host);
        if (firstAfter < 0) firstAfter = result.after;
        allWell = allWell && result.answered == kFrames && result.oversizedRefused && result.closed == result.silent &&
                  result.after <= firstAfter + kRoundGrowthLimitKiB;
        std::printf("round %d: %d of %d frames answered (%d clients at a time, %d frames per connection); "
                    "%d of %d silent connections closed by the host's %d s idle time-out; oversized frame %s\n",
                    round, result.answered, kFrames, kClients, kFramesPerConnection, result.closed, result.silent,
                    kIdleTimeoutSeconds, result.oversizedRefused ? "refused" : "NOT refused");
        std::printf("round %d: host VmRSS with %d silent connections %ld KiB, after the frames %ld KiB, after the "
                    "idle time-out %ld KiB\n",
                    round, kIdleConnections, result.withIdle, result.underLoad, result.after);
    }
    SSL_CTX_free(context);
    ::kill(host.pid, SIGTERM);
    int status = 0;
    ::waitpid(host.pid, &status, 0);
    return allWell ? 0 : 1;
}
