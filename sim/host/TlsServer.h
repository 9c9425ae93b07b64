#pragma once
// A TLS server on loopback for the payment host's transport: reads framed requests, hands
// each body to a pluggable handler and writes its framed answer; one thread per connection.
// What it holds is bounded: a handshake has an overall deadline, a request must be whole (and
// an answer read) within the idle time however the bytes trickle in, at the connection bound
// the slowest connection makes room for a new one, requests over a size are refused unread,
// and only the latest requests are kept.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "sim/host/HostScript.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace sim {

class TlsServer {
public:
    using Bytes = std::vector<uint8_t>;
    // The answer body for a request body; absent sends nothing back.
    using Handler = std::function<std::optional<Bytes>(const Bytes& request)>;
    // What a responder makes of a request: the answer body (absent sends nothing back), and
    // whether the host closes the connection afterwards.
    struct Answer {
        std::optional<Bytes> body;
        bool close = false;
    };
    using Responder = std::function<Answer(const Bytes& request)>;
    // Makes the responder of one connection, for a conversation whose state belongs to the
    // connection it runs on (what one client says never reaches another's).
    using ConnectionResponder = std::function<Responder()>;

    struct Identity {
        std::filesystem::path certificatePEM;
        std::filesystem::path keyPEM;
    };
    // The build's generated host certificate and key, and the other pair with the same names.
    static Identity defaultIdentity();
    static Identity wrongIdentity();

    explicit TlsServer(std::string name);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    void setHandler(Handler handler);
    void setResponder(Responder responder);
    // Each connection answers with a responder of its own, made at its first request; replaces
    // the responder above (and setResponder replaces this).
    void setConnectionResponder(ConnectionResponder make);
    void setScript(HostScript script);
    void setSplitPause(platform::Duration pause) { splitPause_ = pause; }

    static constexpr size_t kMaxRequestLength = 32 * 1024;
    static constexpr size_t kRequestRecordLimit = 1000;
    static constexpr int kMaxConnections = 1024;
    // A connection that has not finished its next request (or read its answer) this long after
    // the last one is closed, whatever bytes trickle in meanwhile.
    static constexpr platform::Duration kIdleTimeout = std::chrono::seconds(90);
    // The TLS handshake must be over this long after the connection came (or within the idle
    // time, when that is longer); trickled bytes never renew it. A client silent for the idle
    // time is let go sooner, in the handshake as after it.
    static constexpr platform::Duration kHandshakeTimeout = std::chrono::seconds(30);
    // Each applies to connections accepted after the call.
    void setIdleTimeout(platform::Duration timeout);
    void setHandshakeTimeout(platform::Duration timeout);
    // Connections held at once (kMaxConnections by default).
    void setMaxConnections(size_t count);
    void setMaxRequestLength(size_t length);
    void setRequestRecordLimit(size_t limit);

    // Listens on 127.0.0.1 (port 0: one the system chooses). False when the port is taken
    // or the identity cannot be loaded.
    bool start(uint16_t port);
    void stop();
    uint16_t port() const { return port_; }

    // The latest requests (at most the record limit), oldest first.
    std::vector<Bytes> receivedRequests() const;
    int connectionCount() const { return connections_.load(); }
    // Connections the host still holds open (accepted and not yet closed on its side).
    int openConnectionCount() const;

private:
    // How far a connection has got: when it last finished something (nanoseconds of the
    // clock), whether a request of it is being answered, and whether it was cut for room.
    struct Progress {
        std::atomic<int64_t> since{0};
        std::atomic<bool> busy{false};
        std::atomic<bool> evicted{false};
    };
    struct Held {
        int fd;
        std::shared_ptr<Progress> progress;
    };
    struct Timeouts {
        platform::Duration handshake;
        platform::Duration idle;
    };

    void stall(int fd, platform::Duration idleTimeout);
    bool evictSlowest();
    bool loadContexts();
    bool listenOn(uint16_t port);
    void acceptLoop();
    void serve(int fd, Progress& progress);
    void serveTls(int fd, SSL_CTX* context, Timeouts timeouts, size_t maxRequestLength, Progress& progress);
    void record(const Bytes& request);
    // Joins the workers whose connection has ended. Called with mutex_ held.
    void reapFinishedWorkers();
    void wakeAcceptLoop();

    std::string name_;
    Identity identity_ = defaultIdentity();
    SSL_CTX* context_ = nullptr;
    SSL_CTX* wrongContext_ = nullptr;
    Responder responder_;
    ConnectionResponder makeResponder_;
    std::atomic<HostScript> script_{HostScript::Normal};
    platform::Duration splitPause_ = platform::milliseconds(300);
    platform::Duration idleTimeout_ = kIdleTimeout;
    platform::Duration handshakeTimeout_ = kHandshakeTimeout;
    size_t maxConnections_ = kMaxConnections;
    size_t maxRequestLength_ = kMaxRequestLength;
    size_t requestRecordLimit_ = kRequestRecordLimit;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
    std::vector<Held> held_;
    std::deque<Bytes> requests_;
};

}  // namespace sim
