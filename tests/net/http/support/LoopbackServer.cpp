#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "platform/foundation/Clock.h"

namespace testsupport {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(const TestIdentity& leaf, std::vector<TestIdentity> intermediates) : tls_(true) {
    auto key = leaf.key;
    auto certificate = leaf.certificate;
    server_ = std::make_unique<httplib::SSLServer>([key, certificate, intermediates](SSL_CTX& ctx) {
        SSL_CTX_use_certificate(&ctx, certificate.get());
        for (const auto& intermediate : intermediates) {
            X509_up_ref(intermediate.certificate.get());
            SSL_CTX_add_extra_chain_cert(&ctx, intermediate.certificate.get());
        }
        return SSL_CTX_use_PrivateKey(&ctx, key.get()) == 1;
    });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
    // A TLS handshake under the sanitizers on a machine other suites share can take seconds:
    // the server waits for it (and for a request's bytes) in real time, past the library's 5 s.
    server_->set_read_timeout(30, 0);
    server_->set_write_timeout(30, 0);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    finished_ = false;
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        finished_ = true;
    });
    // A stop before the loop runs would be missed and leave the thread listening.
    while (!server_->is_running()) platform::Clock::sleepFor(platform::milliseconds(1));
}

void LoopbackServer::stop() {
    if (!thread_.joinable()) return;
    // The server library can miss a stop that races its accept; a connection wakes it.
    for (int tries = 0; !finished_ && tries < 2000; ++tries) {
        server_->stop();
        if (finished_) break;
        wakeListener(port_);
        platform::Clock::sleepFor(platform::milliseconds(2));
    }
    if (finished_) thread_.join();
    else thread_.detach();
}

void LoopbackServer::wakeListener(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
}

std::string LoopbackServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testsupport
