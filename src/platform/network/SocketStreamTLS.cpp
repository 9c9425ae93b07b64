// A socket stream's TLS: judging the peer, the shared context, the handshake and secure I/O.
#include "platform/network/SocketStreamState.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/network/TLSContextCache.h"
#include "platform/security/Trust.h"

namespace platform {

namespace {

std::string openSSLErrorText() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "TLS handshake failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

bool isIPAddressText(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

SocketStream::State* SocketStream::State::ofSSL(const SSL* ssl) { return static_cast<State*>(SSL_get_app_data(ssl)); }

// A client context's sessions go to the cache for the next connection to the same peer.
int SocketStream::State::keepNewSession(SSL* ssl, SSL_SESSION* session) {
    State* self = ofSSL(ssl);
    if (!self || self->sessionKey.empty()) return 0;
    TLSContextCache::shared().keepSession(self->sessionKey, session);
    return 1;
}

int SocketStream::State::verifyPeer(X509_STORE_CTX* store, void*) {
    const auto* connection =
        static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    State* self = connection ? ofSSL(connection) : nullptr;
    if (!self) return 0;
    std::vector<std::shared_ptr<Certificate>> chain;
    if (auto leaf = Certificate::wrap(X509_STORE_CTX_get0_cert(store))) chain.push_back(leaf);
    STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(store);
    for (int i = 0; untrusted && i < sk_X509_num(untrusted); ++i)
        if (auto c = Certificate::wrap(sk_X509_value(untrusted, i))) chain.push_back(c);
    if (self->trusts(chain)) return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_UNTRUSTED);
    return 0;
}

// The peer's chain, leaf first, judged by the settings: the pinned certificate itself, or a
// chain to the anchors; the peer name and the dates in either case. On refusal the reason
// is kept in trustFailure.
bool SocketStream::State::trusts(const std::vector<std::shared_ptr<Certificate>>& chain) {
    if (settings.pinnedCertificate && (chain.empty() || !(*chain.front() == *settings.pinnedCertificate))) {
        trustFailure = "the peer's certificate is not the pinned one";
        return false;
    }
    Trust trust(chain, settings.peerName);
    auto anchors = settings.anchorCertificates;
    if (settings.pinnedCertificate) anchors = {settings.pinnedCertificate};
    if (!anchors.empty()) trust.setAnchorCertificates(anchors);
    trust.setAllowsAnyRoot(settings.allowsAnyRoot);
    trust.setAllowsExpiredCertificates(settings.allowsExpiredCertificates);
    trust.setAllowsExpiredRoots(settings.allowsExpiredRoots);
    if (trust.evaluate() == Trust::Result::Proceed) return true;
    trustFailure = trust.failureReason().empty() ? "certificate not trusted" : trust.failureReason();
    return false;
}

// A resumed session skips the peer's certificate message, so the verify callback never
// runs: the chain the session was made with is judged again now, by the same rules, so a
// certificate that has expired or no longer matches is refused as a full handshake would.
// A chain already judged so for the same settings is taken again while none of its dates
// has been crossed (judging it costs more than a resumed handshake's own work).
bool SocketStream::State::trustsResumedSession() {
    if (settings.isServer || !settings.validatesCertificateChain || !SSL_session_reused(ssl)) return true;
    std::vector<std::shared_ptr<Certificate>> chain;
    if (auto leaf = Certificate::wrap(SSL_get0_peer_certificate(ssl))) chain.push_back(leaf);
    // On the client side the peer's chain starts with its leaf, already taken.
    STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl);
    for (int i = 1; sent && i < sk_X509_num(sent); ++i)
        if (auto c = Certificate::wrap(sk_X509_value(sent, i))) chain.push_back(c);
    if (chain.empty()) {
        trustFailure = "the resumed session carries no peer certificate";
        return false;
    }
    auto& cache = TLSContextCache::shared();
    if (cache.isTrustedChain(sessionKey, chain)) return true;
    if (!trusts(chain)) return false;
    cache.keepTrustedChain(sessionKey, chain, settings);
    return true;
}

bool SocketStream::State::makeContext() {
    ctx = TLSContextCache::shared().context(settings, [this]() -> SSL_CTX* {
        SSL_CTX* made = SSL_CTX_new(settings.isServer ? TLS_server_method() : TLS_client_method());
        if (made && !configure(made)) {
            SSL_CTX_free(made);
            made = nullptr;
        }
        return made;
    });
    if (ctx && !settings.isServer) sessionKey = TLSContextCache::sessionKey(settings, host, port);
    return ctx != nullptr;
}

// What a shared context holds: nothing of one connection (the verify callback finds the
// connection through the SSL object).
bool SocketStream::State::configure(SSL_CTX* made) const {
    SSL_CTX_set_options(made, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!restrictProtocol(made)) return false;
    if (settings.identity) {
        if (SSL_CTX_use_certificate(made, settings.identity->certificate()->x509()) != 1) return false;
        if (SSL_CTX_use_PrivateKey(made, settings.identity->privateKey()) != 1) return false;
    } else if (settings.isServer) {
        return false;
    }
    if (!settings.isServer && settings.validatesCertificateChain) {
        SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(made, &State::verifyPeer, nullptr);
    } else {
        SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
    }
    if (!settings.isServer) {
        SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(made, &State::keepNewSession);
    }
    return true;
}

// Never below TLS 1.2; a maximum below it leaves nothing to agree on, and the handshake fails.
bool SocketStream::State::restrictProtocol(SSL_CTX* ctx) const {
    int minimum = std::max(TLS1_2_VERSION, TLSContextCache::protocolConstant(settings.minimumVersion));
    if (SSL_CTX_set_min_proto_version(ctx, minimum) != 1) return false;
    if (int v = TLSContextCache::protocolConstant(settings.maximumVersion)) SSL_CTX_set_max_proto_version(ctx, v);
    if (settings.isServer) SSL_CTX_set_dh_auto(ctx, 1);
    return SSL_CTX_set_cipher_list(ctx, TLSContextCache::kTLS12Suites) == 1 &&
           SSL_CTX_set_ciphersuites(ctx, TLSContextCache::kTLS13Suites) == 1;
}

void SocketStream::State::startTLS() {
    if (!makeContext() || !(ssl = SSL_new(ctx))) {
        fail({StreamErrorDomain::SSL, sslstatus::BadSettings, "TLS settings could not be applied"});
        return;
    }
    SSL_set_app_data(ssl, this);
    if (!sessionKey.empty()) TLSContextCache::shared().offerSession(sessionKey, ssl);
    rbio = BIO_new(BIO_s_mem());
    wbio = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(rbio, -1);
    SSL_set_bio(ssl, rbio, wbio);
    if (settings.isServer) {
        SSL_set_accept_state(ssl);
    } else {
        SSL_set_connect_state(ssl);
        if (settings.peerName && !settings.peerName->empty() && !isIPAddressText(*settings.peerName))
            SSL_set_tlsext_host_name(ssl, settings.peerName->c_str());
    }
    // Bytes that arrived before TLS started belong to the peer's handshake.
    if (!leadingTLSBytes.empty()) BIO_write(rbio, leadingTLSBytes.data(), static_cast<int>(leadingTLSBytes.size()));
    leadingTLSBytes.clear();
    if (!in.empty()) BIO_write(rbio, in.front(), static_cast<int>(in.size()));
    in.clear();
    inEOF = false;
    if (rawEOF) BIO_set_mem_eof_return(rbio, 0);
    tls = Tls::Handshaking;
}

void SocketStream::State::handshakeStep() {
    ERR_clear_error();
    int result = SSL_do_handshake(ssl);
    if (result == 1) {
        if (!trustsResumedSession()) {
            TLSContextCache::shared().forgetSession(sessionKey);
            fail({StreamErrorDomain::SSL, sslstatus::CertificateUntrusted, trustFailure});
            return;
        }
        tls = Tls::Secure;
        readNotified = writeNotified = false;
        return;
    }
    int code = SSL_get_error(ssl, result);
    bool waiting = code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE;
    if (waiting && !(rawEOF && BIO_pending(rbio) == 0)) return;
    if (!trustFailure.empty())
        fail({StreamErrorDomain::SSL, sslstatus::CertificateUntrusted, trustFailure});
    else if (rawEOF)
        fail({StreamErrorDomain::SSL, sslstatus::ClosedAbort, "connection closed during the TLS handshake"});
    else
        fail({StreamErrorDomain::SSL, sslstatus::Protocol, openSSLErrorText()});
}

void SocketStream::State::secureIO() {
    while (!out.empty()) {
        int n = SSL_write(ssl, out.front(), static_cast<int>(std::min(out.size(), kChunk)));
        if (n <= 0) {
            fail({StreamErrorDomain::SSL, sslstatus::Protocol, openSSLErrorText()});
            return;
        }
        out.consume(static_cast<size_t>(n));
    }
    uint8_t chunk[kChunk];
    while (!inEOF && in.size() < kBufferLimit) {
        ERR_clear_error();
        int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n > 0) {
            in.append(chunk, static_cast<size_t>(n));
            continue;
        }
        int code = SSL_get_error(ssl, n);
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
            if (rawEOF && BIO_pending(rbio) == 0) inEOF = true;
        } else if (code == SSL_ERROR_ZERO_RETURN || rawEOF) {
            inEOF = true;
        } else {
            fail({StreamErrorDomain::SSL, sslstatus::Protocol, openSSLErrorText()});
        }
        break;
    }
}

void SocketStream::State::drainTLSOutput() {
    if (!wbio) return;
    uint8_t chunk[kChunk];
    int n;
    while ((n = BIO_read(wbio, chunk, sizeof chunk)) > 0) rawOut.append(chunk, static_cast<size_t>(n));
}

// Moves bytes between the client's buffers, the TLS layer and the raw output.
void SocketStream::State::pump() {
    if (error || phase != Phase::Open) return;
    if (tls == Tls::Off || tls == Tls::Pending) {
        // Only while the socket keeps up: a peer that stops reading holds the writer back
        // instead of letting the raw output grow without bound.
        if (!out.empty() && rawOut.size() < kBufferLimit) {
            rawOut.append(out.front(), out.size());
            out.clear();
        }
        if (tls == Tls::Pending && rawOut.empty() && out.empty()) startTLS();
    }
    if (tls == Tls::Handshaking) handshakeStep();
    if (tls == Tls::Secure && rawOut.size() < kBufferLimit) secureIO();
    drainTLSOutput();
}

bool SocketStream::State::wantsRawInput() const {
    if (rawEOF || error) return false;
    if (tls == Tls::Handshaking || tls == Tls::Secure) return BIO_pending(rbio) < static_cast<int>(kBufferLimit);
    return in.size() < kBufferLimit;
}

}  // namespace platform
