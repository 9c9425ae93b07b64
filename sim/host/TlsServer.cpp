#include "sim/host/TlsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Timeout.h"
#include "sim/host/FrameReader.h"

namespace sim {

namespace {

// One accepted connection as its socket BIO sees it: the socket, the moment by which the
// client must have done its part (finished the handshake, sent a whole request, read the whole
// answer), which bytes that trickle in do not move, and the idle time: a client silent that
// long is let go sooner, in the handshake too.
struct Link {
    int fd;
    platform::TimePoint deadline;
    platform::Duration idle;

    platform::TimePoint waitUntil() const { return std::min(deadline, platform::Clock::deadlineAfter(idle)); }
};

// Forward-secret key exchange with an AEAD cipher only, TLS 1.2 or later.
constexpr const char* kTLS12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";
constexpr const char* kTLS13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

const platform::Logger& logger() {
    static const platform::Logger instance("sim.host", false);
    return instance;
}

// Waits until the socket is ready for `events` or the deadline has passed (false, errno
// ETIMEDOUT): a client that neither sends nor reads holds nothing for longer.
bool waitReady(int fd, short events, platform::TimePoint deadline) {
    while (true) {
        auto left = platform::Clock::realDuration(deadline - platform::Clock::now());
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (ms <= 0) break;
        pollfd ready = {fd, events, 0};
        int count = ::poll(&ready, 1, static_cast<int>(std::min<long long>(ms, 1000 * 1000)));
        if (count > 0) return true;
        if (count < 0 && errno != EINTR) return false;
    }
    errno = ETIMEDOUT;
    return false;
}

bool waitReadable(int fd, platform::Duration idleTimeout) {
    return waitReady(fd, POLLIN, platform::Clock::deadlineAfter(idleTimeout));
}

// A socket BIO that never raises SIGPIPE (writes to a closed client fail with EPIPE) and
// gives up on a client that stops reading once the idle time has passed.
int bioWrite(BIO* bio, const char* data, int length) {
    auto* link = static_cast<const Link*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    while (true) {
        ssize_t n = ::send(link->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitReady(link->fd, POLLOUT, link->waitUntil())) return -1;
    }
}

int bioRead(BIO* bio, char* data, int length) {
    auto* link = static_cast<const Link*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (!waitReady(link->fd, POLLIN, link->waitUntil())) return -1;
    ssize_t n;
    do n = ::recv(link->fd, data, static_cast<size_t>(length), 0);
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

long bioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* noSignalMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "sim no-signal socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, [](BIO* b) {
            BIO_set_init(b, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

SSL_CTX* makeContext(const TlsServer::Identity& identity) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) return nullptr;
    if (SSL_CTX_use_certificate_chain_file(context, identity.certificatePEM.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, identity.keyPEM.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A connection waiting for its client holds no record buffers: hundreds of idle ones would
    // otherwise hold two of about 17 KiB each.
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_dh_auto(context, 1);
    if (SSL_CTX_set_cipher_list(context, kTLS12Suites) != 1 || SSL_CTX_set_ciphersuites(context, kTLS13Suites) != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

bool writeAll(SSL* ssl, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        int n = SSL_write(ssl, bytes, static_cast<int>(length));
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

std::filesystem::path resource(const std::string& name) {
    return platform::Bundle::main().pathForResource(name, "pem").value_or(std::filesystem::path(name + ".pem"));
}

}  // namespace

TlsServer::Identity TlsServer::defaultIdentity() {
    return {resource("payment_host_cert"), resource("payment_host_key")};
}

TlsServer::Identity TlsServer::wrongIdentity() {
    return {resource("payment_host_wrong_cert"), resource("payment_host_wrong_key")};
}

TlsServer::TlsServer(std::string name) : name_(std::move(name)) {
    responder_ = [](const Bytes& request) { return Answer{request}; };
}

TlsServer::~TlsServer() {
    stop();
    if (context_) SSL_CTX_free(context_);
    if (wrongContext_) SSL_CTX_free(wrongContext_);
}

void TlsServer::setHandler(Handler handler) {
    if (!handler) return setResponder(nullptr);
    setResponder([handler = std::move(handler)](const Bytes& request) { return Answer{handler(request)}; });
}

void TlsServer::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
    makeResponder_ = nullptr;
}

void TlsServer::setConnectionResponder(ConnectionResponder make) {
    std::lock_guard lock(mutex_);
    makeResponder_ = std::move(make);
    responder_ = nullptr;
}

void TlsServer::setIdleTimeout(platform::Duration timeout) {
    std::lock_guard lock(mutex_);
    idleTimeout_ = timeout;
}

void TlsServer::setMaxRequestLength(size_t length) {
    std::lock_guard lock(mutex_);
    maxRequestLength_ = length;
}

void TlsServer::setRequestRecordLimit(size_t limit) {
    std::lock_guard lock(mutex_);
    requestRecordLimit_ = limit;
}

void TlsServer::setScript(HostScript script) {
    std::lock_guard lock(mutex_);
    script_ = script;
    if (script == HostScript::Refuse && listenFd_ >= 0) {
        // Shut down first: the accept thread may be inside poll on this socket, and a plain
        // close would leave it listening until that call returns.
        ::shutdown(listenFd_, SHUT_RDWR);
        ::close(listenFd_);
        listenFd_ = -1;
    } else if (script != HostScript::Refuse && listenFd_ < 0 && port_ != 0 && !stopping_) {
        if (!listenOn(port_)) logger().log("%s: cannot listen again on port %u", name_.c_str(), port_);
    }
    wakeAcceptLoop();
}

void TlsServer::wakeAcceptLoop() {
    char wake = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &wake, 1);
}

bool TlsServer::loadContexts() {
    if (!context_) context_ = makeContext(identity_);
    if (!wrongContext_) wrongContext_ = makeContext(wrongIdentity());
    return context_ && wrongContext_;
}

bool TlsServer::listenOn(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    port_ = ntohs(address.sin_port);
    return true;
}

bool TlsServer::start(uint16_t port) {
    std::lock_guard lock(mutex_);
    if (acceptThread_.joinable()) return false;
    if (!loadContexts()) {
        logger().log("%s: cannot load the host certificate and key", name_.c_str());
        return false;
    }
    // Never blocks a worker: a full pipe already holds a wake.
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (!listenOn(port)) {
        logger().log("%s: cannot listen on port %u", name_.c_str(), port);
        return false;
    }
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void TlsServer::stop() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        if (!acceptThread_.joinable()) return;
        stopping_ = true;
        for (const auto& held : held_) ::shutdown(held.fd, SHUT_RDWR);
        wakeAcceptLoop();
    }
    acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.thread.join();
    std::lock_guard lock(mutex_);
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    wakeFds_[0] = wakeFds_[1] = -1;
}

void TlsServer::acceptLoop() {
    while (!stopping_) {
        int listenFd;
        {
            std::lock_guard lock(mutex_);
            listenFd = listenFd_;
        }
        pollfd fds[2] = {{wakeFds_[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents) {
            char drain[64];
            [[maybe_unused]] ssize_t n = ::read(wakeFds_[0], drain, sizeof drain);
            // A worker that has ended is joined now, so that its stack is given back at once
            // rather than at the next connection.
            std::lock_guard lock(mutex_);
            reapFinishedWorkers();
            continue;
        }
        if (!(fds[1].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        if (held_.size() >= maxConnections_ && !evictSlowest()) {
            logger().log("%s: %zu connections open; one more refused", name_.c_str(), maxConnections_);
            ::close(fd);
            continue;
        }
        auto progress = std::make_shared<Progress>();
        progress->since = platform::Clock::now().time_since_epoch().count();
        held_.push_back({fd, progress});
        ++connections_;
        reapFinishedWorkers();
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, fd, progress, done] {
                                serve(fd, *progress);
                                *done = true;
                                wakeAcceptLoop();
                            }),
                            done});
    }
}

// At the bound, the connection that has waited longest for its client (a handshake or a
// request not finished, an answer not read) makes room, so slow clients cannot keep a good one
// out; one whose request is being answered is never cut. Called with mutex_ held.
bool TlsServer::evictSlowest() {
    const Held* slowest = nullptr;
    for (const auto& held : held_) {
        if (held.progress->busy || held.progress->evicted) continue;
        if (!slowest || held.progress->since < slowest->progress->since) slowest = &held;
    }
    if (!slowest) return false;
    logger().log("%s: %zu connections open; the slowest makes room", name_.c_str(), maxConnections_);
    slowest->progress->evicted = true;
    ::shutdown(slowest->fd, SHUT_RDWR);
    return true;
}

void TlsServer::reapFinishedWorkers() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (*it->done) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void TlsServer::serve(int fd, Progress& progress) {
    HostScript script = script_;
    Timeouts timeouts;
    size_t maxRequestLength;
    {
        std::lock_guard lock(mutex_);
        // A client under test may be slow in real time whatever the clock's scale: these are
        // waits for another party, kept at their real length when the test asks for that.
        timeouts = {platform::Timeout::length(handshakeTimeout_), platform::Timeout::length(idleTimeout_)};
        maxRequestLength = maxRequestLength_;
    }
    if (script == HostScript::AcceptThenStall)
        stall(fd, timeouts.idle);
    else
        serveTls(fd, script == HostScript::WrongCertificate ? wrongContext_ : context_, timeouts, maxRequestLength,
                 progress);
    std::lock_guard lock(mutex_);
    std::erase_if(held_, [fd](const Held& held) { return held.fd == fd; });
    ::close(fd);
}

// Takes whatever the client sends and never starts TLS, until the client goes or falls silent.
void TlsServer::stall(int fd, platform::Duration idleTimeout) {
    char sink[512];
    while (waitReadable(fd, idleTimeout) && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
}

// The handshake must be over within its own time; then each request must be whole, and each
// answer read, within the idle time counted from the end of the one before.
void TlsServer::serveTls(int fd, SSL_CTX* context, Timeouts timeouts, size_t maxRequestLength, Progress& progress) {
    Link link{fd, platform::Clock::deadlineAfter(std::max(timeouts.handshake, timeouts.idle)), timeouts.idle};
    const auto madeProgress = [&] {
        link.deadline = platform::Clock::deadlineAfter(timeouts.idle);
        progress.since = platform::Clock::now().time_since_epoch().count();
    };
    SSL* ssl = SSL_new(context);
    BIO* bio = BIO_new(noSignalMethod());
    BIO_set_data(bio, &link);
    SSL_set_bio(ssl, bio, bio);
    if (SSL_accept(ssl) != 1) {
        logger().log("%s: handshake failed", name_.c_str());
        ERR_clear_error();
        SSL_free(ssl);
        return;
    }
    madeProgress();
    FrameReader reader(maxRequestLength);
    uint8_t chunk[16384];
    bool open = true;
    Responder ownResponder;  // this connection's, when each connection has one
    while (open && !stopping_) {
        int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0) break;
        reader.feed(chunk, static_cast<size_t>(n));
        while (auto request = reader.next()) {
            record(*request);
            progress.busy = true;
            madeProgress();
            HostScript script = script_;
            if (script == HostScript::NoAnswer) continue;
            if (script == HostScript::CloseOnRequest) {
                open = false;
                break;
            }
            Responder responder;
            {
                std::lock_guard lock(mutex_);
                if (makeResponder_ && !ownResponder) ownResponder = makeResponder_();
                responder = makeResponder_ ? ownResponder : responder_;
            }
            auto answer = responder ? responder(*request) : Answer{};
            auto frame = answer.body ? FrameReader::frame(*answer.body) : std::nullopt;
            if (!frame) {
                if (answer.close) open = false;
                if (!open) break;
                continue;
            }
            if (script == HostScript::ShortAnswer) {
                writeAll(ssl, frame->data(), frame->size() / 2);
                open = false;
            } else if (script == HostScript::SplitAnswer) {
                size_t half = std::max<size_t>(1, frame->size() / 2);
                open = writeAll(ssl, frame->data(), half);
                platform::Clock::sleepFor(splitPause_);
                open = open && writeAll(ssl, frame->data() + half, frame->size() - half);
            } else {
                open = writeAll(ssl, frame->data(), frame->size());
                if (script == HostScript::CloseAfterAnswer || answer.close) open = false;
            }
            progress.busy = false;
            if (!open) break;
            madeProgress();
        }
        progress.busy = false;
        if (reader.refused()) {
            logger().log("%s: request longer than %zu bytes; connection closed", name_.c_str(), maxRequestLength);
            open = false;
        }
    }
    SSL_shutdown(ssl);
    ERR_clear_error();
    SSL_free(ssl);
}

// The oldest record's storage takes the new request, so that the records are allocated once
// rather than once per request on whichever connection's thread: freed on another thread,
// they would leave pages resident in every thread's allocator arena. Storage far larger than
// the request is let go, so a few long requests do not make every record long.
void TlsServer::record(const Bytes& request) {
    std::lock_guard lock(mutex_);
    Bytes kept;
    while (!requests_.empty() && requests_.size() >= requestRecordLimit_) {
        kept = std::move(requests_.front());
        requests_.pop_front();
    }
    if (requestRecordLimit_ == 0) return;
    if (kept.capacity() > 2 * request.size()) kept = Bytes();
    kept.assign(request.begin(), request.end());
    requests_.push_back(std::move(kept));
}

int TlsServer::openConnectionCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(held_.size());
}

void TlsServer::setHandshakeTimeout(platform::Duration timeout) {
    std::lock_guard lock(mutex_);
    handshakeTimeout_ = timeout;
}

void TlsServer::setMaxConnections(size_t count) {
    std::lock_guard lock(mutex_);
    maxConnections_ = std::max<size_t>(1, count);
}

std::vector<TlsServer::Bytes> TlsServer::receivedRequests() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

}  // namespace sim
