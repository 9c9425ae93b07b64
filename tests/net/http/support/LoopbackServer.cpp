#include "LoopbackServer.h"

#include <stdexcept>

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
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the loop runs would be missed and leave the thread listening.
    while (!server_->is_running()) platform::Clock::sleepFor(platform::milliseconds(1));
}

void LoopbackServer::stop() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testsupport
