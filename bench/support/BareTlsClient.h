#pragma once
// A bare blocking OpenSSL client to a host on loopback, the yardstick the app's own TLS
// connections are measured against. Two manners:
//   - Resuming: keeps the session of its last connection and offers it on the next one, and
//     ends each connection with a TLS close notice so the session stays resumable (what the
//     app does);
//   - FullHandshake: a fresh handshake every time, closing without a close notice.
// Each connection sets TCP_NODELAY, as the app's socket does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace bench {

class BareTlsClient {
public:
    enum class Manner { Resuming, FullHandshake };

    BareTlsClient(uint16_t port, Manner manner) : port_(port), manner_(manner) {
        context_ = SSL_CTX_new(TLS_client_method());
        if (context_ && manner_ == Manner::Resuming)
            SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    }
    ~BareTlsClient() {
        close();
        if (session_) SSL_SESSION_free(session_);
        if (context_) SSL_CTX_free(context_);
    }
    BareTlsClient(const BareTlsClient&) = delete;
    BareTlsClient& operator=(const BareTlsClient&) = delete;

    // TCP connect and TLS handshake, offering the kept session when resuming.
    bool connect() {
        close();
        if (!context_) return false;
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        ssl_ = SSL_new(context_);
        if (!ssl_) return false;
        SSL_set_fd(ssl_, fd_);
        if (session_) SSL_set_session(ssl_, session_);
        if (SSL_connect(ssl_) != 1) return false;
        if (SSL_session_reused(ssl_)) ++resumed_;
        return true;
    }

    // Writes a whole frame; the answer is read with readSome.
    bool write(const std::vector<uint8_t>& bytes) {
        return ssl_ && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }
    // What arrives next: the count read, 0 or less at the end or on an error.
    int readSome(uint8_t* into, int capacity) { return ssl_ ? SSL_read(ssl_, into, capacity) : -1; }

    // Ends the connection. A resuming client keeps its session (its tickets came with the
    // answers read) and says goodbye properly, else the session would be marked unresumable.
    void close() {
        if (ssl_) {
            if (manner_ == Manner::Resuming) {
                if (SSL_SESSION* latest = SSL_get1_session(ssl_)) {
                    if (session_) SSL_SESSION_free(session_);
                    session_ = latest;
                }
                SSL_shutdown(ssl_);
            }
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Connections whose handshake resumed a kept session.
    int resumedCount() const { return resumed_; }

private:
    uint16_t port_;
    Manner manner_;
    SSL_CTX* context_ = nullptr;
    SSL_SESSION* session_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    int resumed_ = 0;
};

}  // namespace bench
