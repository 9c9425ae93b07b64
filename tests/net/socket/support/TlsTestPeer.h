#pragma once
// Keys and certificates made in memory, and a TLS server on 127.0.0.1 that runs each
// connection's handshake with exactly the certificate, suites and versions a test gives it:
// for trying what the client side accepts.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/foundation/Bytes.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
typedef struct ssl_ctx_st SSL_CTX;

namespace testsupport {

struct TlsTestIdentity {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;
    platform::Bytes der;
};

struct CertificateRecipe {
    std::string commonName = "Test Host";
    std::string altNames = "IP:127.0.0.1,DNS:localhost";
    bool isCA = false;
    bool rsa = false;                 // an RSA 2048 key (for RSA key exchange); else P-256
    long validFromDays = -1;          // relative to now
    long validUntilDays = 365;
    long validForSeconds = 0;         // when set, the certificate ends this long from now instead
    const TlsTestIdentity* issuer = nullptr;  // self-signed when absent
};

TlsTestIdentity makeTestIdentity(const CertificateRecipe& recipe);

class TlsTestServer {
public:
    struct Config {
        const TlsTestIdentity* identity = nullptr;
        const TlsTestIdentity* chain = nullptr;  // sent after the leaf when set
        std::string cipherList;                  // empty: the library's default
        int minimumVersion = 0;                  // TLS1_VERSION ..., 0: the library's default
        int maximumVersion = 0;
        bool echo = false;  // writes back what it reads (else only reads)
        uint16_t port = 0;  // 0: one the system chooses
    };

    explicit TlsTestServer(Config config);
    ~TlsTestServer();  // stops and joins
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    uint16_t port() const { return port_; }
    int handshakesCompleted() const { return completed_; }
    int handshakesFailed() const { return failed_; }
    // Completed handshakes that resumed an earlier session instead of showing the certificate.
    int handshakesResumed() const { return resumed_; }

private:
    void run();
    void serve(int fd);

    Config config_;
    SSL_CTX* context_ = nullptr;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> completed_{0}, failed_{0}, resumed_{0};
    std::mutex mutex_;
    int connectionFd_ = -1;
    std::thread thread_;
};

}  // namespace testsupport
