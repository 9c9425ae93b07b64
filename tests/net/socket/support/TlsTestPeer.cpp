/*
 * Builds X.509 certificates in memory and runs a TLS server that presents them. makeTestIdentity()
 * creates a key, fills in and signs a certificate, and keeps its DER form beside it. The server
 * prepares its context and listening socket in the constructor, then one thread accepts and serves
 * clients one after another, so a second client waits until the first has gone. The destructor
 * wakes that thread from a blocking accept or read by shutting the sockets down, and joins it
 * before freeing what it uses.
 */
#include "TlsTestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace testsupport {

namespace {

std::shared_ptr<EVP_PKEY> makeKey(bool rsa) {
    EVP_PKEY* key = rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("key generation failed");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are given because some extension values are worked out from them; there
    // is no request or revocation list to pass.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) throw std::runtime_error("bad extension " + value);
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

}  // namespace

TlsTestIdentity makeTestIdentity(const CertificateRecipe& recipe) {
    // Atomic and shared by all calls, so certificates made in one process get different serial
    // numbers, starting at 5001.
    static std::atomic<long> serial{5000};
    TlsTestIdentity identity;
    identity.key = makeKey(recipe.rsa);
    X509* certificate = X509_new();
    // Owned from here on, so a throw further down does not leak it.
    identity.certificate = std::shared_ptr<X509>(certificate, X509_free);
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
    // The offset is in seconds from now: the default of -1 day gives -86400, a certificate already
    // valid since yesterday.
    X509_gmtime_adj(X509_getm_notBefore(certificate), recipe.validFromDays * 86400L);
    // Any nonzero validForSeconds wins over the days, and a negative one makes a certificate that
    // has already expired.
    X509_gmtime_adj(X509_getm_notAfter(certificate),
                    recipe.validForSeconds ? recipe.validForSeconds : recipe.validUntilDays * 86400L);
    X509_set_pubkey(certificate, identity.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(recipe.commonName.c_str()), -1, -1, 0);
    // Without an issuer the certificate names itself, which is why its subject has to be filled in
    // before the issuer name is copied from it.
    X509* issuer = recipe.issuer ? recipe.issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
    addExtension(certificate, issuer, NID_basic_constraints, recipe.isCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(certificate, issuer, NID_key_usage,
                 recipe.isCA ? "critical,digitalSignature,keyCertSign" : "critical,digitalSignature,keyEncipherment");
    addExtension(certificate, issuer, NID_ext_key_usage, "serverAuth");
    if (!recipe.altNames.empty()) addExtension(certificate, issuer, NID_subject_alt_name, recipe.altNames);
    EVP_PKEY* signer = recipe.issuer ? recipe.issuer->key.get() : identity.key.get();
    // Signing comes after all fields and extensions are set, since the signature covers them.
    if (X509_sign(certificate, signer, EVP_sha256()) <= 0) throw std::runtime_error("signing failed");
    // The first call only measures. The second writes and moves its pointer past the end, hence
    // the separate variable out.
    int length = i2d_X509(certificate, nullptr);
    identity.der.resize(static_cast<size_t>(length));
    unsigned char* out = identity.der.data();
    i2d_X509(certificate, &out);
    return identity;
}

TlsTestServer::TlsTestServer(Config config) : config_(config) {
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context_, config_.identity->certificate.get());
    SSL_CTX_use_PrivateKey(context_, config_.identity->key.get());
    // The add1 form takes its own reference, so the identity keeps its certificate when the
    // context is freed.
    if (config_.chain) SSL_CTX_add1_chain_cert(context_, config_.chain->certificate.get());
    if (!config_.cipherList.empty()) SSL_CTX_set_cipher_list(context_, config_.cipherList.c_str());
    if (config_.minimumVersion) SSL_CTX_set_min_proto_version(context_, config_.minimumVersion);
    if (config_.maximumVersion) SSL_CTX_set_max_proto_version(context_, config_.maximumVersion);

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(config_.port);
    // A port given again after an earlier server on it ended.
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t length = sizeof address;
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listenFd_, 4);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    // Read back after binding, because with port 0 the system has just chosen the number. It is
    // set before the thread starts and not changed later, so port() needs no lock.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

TlsTestServer::~TlsTestServer() {
    // Set before the shutdowns, so that when accept4 fails the thread sees the flag and returns
    // instead of trying again.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    {
        std::lock_guard lock(mutex_);
        if (connectionFd_ >= 0) ::shutdown(connectionFd_, SHUT_RDWR);
    }
    thread_.join();
    ::close(listenFd_);
    SSL_CTX_free(context_);
}

void TlsTestServer::run() {
    // A client that hangs up mid-handshake must not raise SIGPIPE in the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask applies to this thread alone; a write to a closed connection then fails with an
    // error that ends the echo loop.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stopping_) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            connectionFd_ = fd;
        }
        // Covers a client accepted just as the destructor runs: either the destructor finds
        // connectionFd_ set, or this check sees stopping_. Otherwise serve() could block and the
        // join would never return.
        if (stopping_) ::shutdown(fd, SHUT_RDWR);
        serve(fd);
        // Held until the descriptor is closed, so the destructor cannot shut down a number that
        // has since been reused.
        std::lock_guard lock(mutex_);
        connectionFd_ = -1;
        ::close(fd);
    }
}

// One handshake; after a good one, reads (and echoes if asked) until the client goes.
void TlsTestServer::serve(int fd) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        if (SSL_session_reused(ssl)) ++resumed_;  // before completed_, which tests wait on
        ++completed_;
        char sink[1024];
        int n;
        while ((n = SSL_read(ssl, sink, sizeof sink)) > 0) {
            if (config_.echo && SSL_write(ssl, sink, n) <= 0) break;
        }
    } else {
        ++failed_;
    }
    // OpenSSL's error queue belongs to the thread, so errors left by this client would still be
    // there for the next one.
    ERR_clear_error();
    // SSL_set_fd leaves the descriptor open when the SSL object is freed; run() closes it.
    SSL_free(ssl);
}

}  // namespace testsupport
