#include "platform/network/SocketStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Condition.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/WakeDescriptor.h"
#include "platform/network/SocketAddress.h"
#include "platform/security/Trust.h"

namespace platform {

namespace {

constexpr size_t kBufferLimit = 64 * 1024;  // read-ahead and write buffer, each
constexpr size_t kChunk = 16 * 1024;

enum class Side { Read, Write };

// A FIFO of bytes: appended at the back, consumed from the front.
class ByteQueue {
public:
    size_t size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }
    const uint8_t* front() const { return data_.data() + head_; }
    void append(const uint8_t* bytes, size_t length) { data_.insert(data_.end(), bytes, bytes + length); }
    void consume(size_t length) {
        head_ += length;
        if (head_ == data_.size()) {
            data_.clear();
            head_ = 0;
        } else if (head_ > 64 * 1024 && head_ * 2 > data_.size()) {
            data_.erase(data_.begin(), data_.begin() + static_cast<long>(head_));
            head_ = 0;
        }
    }
    size_t take(uint8_t* out, size_t length) {
        size_t n = std::min(length, size());
        std::memcpy(out, front(), n);
        consume(n);
        return n;
    }
    void clear() {
        data_.clear();
        head_ = 0;
    }

private:
    std::vector<uint8_t> data_;
    size_t head_ = 0;
};

StreamError posixError(int code) { return {StreamErrorDomain::POSIX, code, std::strerror(code)}; }

std::string openSSLErrorText() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "TLS handshake failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

// Forward-secret key exchange with an AEAD cipher only: TLS 1.2 suites, then TLS 1.3's.
constexpr const char* kTLS12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";
constexpr const char* kTLS13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

int protocolConstant(TLSProtocolVersion version) {
    switch (version) {
    case TLSProtocolVersion::TLS1_0: return TLS1_VERSION;
    case TLSProtocolVersion::TLS1_1: return TLS1_1_VERSION;
    case TLSProtocolVersion::TLS1_2: return TLS1_2_VERSION;
    case TLSProtocolVersion::TLS1_3: return TLS1_3_VERSION;
    case TLSProtocolVersion::Default: break;
    }
    return 0;
}

// The TLS contexts shared by every connection with the same side, identity, versions and
// verification (a context per connection costs its set-up each time and rules out session
// resumption), and the client sessions kept for resumption. A session is kept per peer and
// per trust settings (peer name, pinned certificate, anchors, relaxations), so one is only
// resumed by a connection that would have accepted the certificate it was made with.
class TLSContextCache {
public:
    static TLSContextCache& shared() {
        static TLSContextCache* cache = new TLSContextCache;  // never destroyed: streams may outlive main()
        return *cache;
    }

    // The key of the context the settings need.
    static std::string contextKey(const TLSSettings& settings) {
        std::string key = settings.isServer ? "S" : "C";
        key += settings.validatesCertificateChain ? "v" : "n";
        key += std::to_string(protocolConstant(settings.minimumVersion)) + "/" +
               std::to_string(protocolConstant(settings.maximumVersion)) + "/";
        key += std::to_string(reinterpret_cast<uintptr_t>(settings.identity.get()));
        return key;
    }

    static std::string sessionKey(const TLSSettings& settings, const std::string& host, uint16_t port) {
        std::string key = contextKey(settings) + "|" + host + ":" + std::to_string(port) + "|" +
                          settings.peerName.value_or("") + "|" + (settings.allowsAnyRoot ? "r" : "-") +
                          (settings.allowsExpiredCertificates ? "e" : "-") + (settings.allowsExpiredRoots ? "o" : "-");
        auto addCertificate = [&key](const std::shared_ptr<Certificate>& certificate) {
            const Bytes der = certificate ? certificate->data() : Bytes{};
            key += "|" + std::to_string(der.size()) + ":";
            key.append(der.begin(), der.end());
        };
        addCertificate(settings.pinnedCertificate);
        for (const auto& anchor : settings.anchorCertificates) addCertificate(anchor);
        return key;
    }

    // A context of the settings with a reference for the caller, made by make on first use.
    template <typename Make>
    SSL_CTX* context(const TLSSettings& settings, Make make) {
        const std::string key = contextKey(settings);
        std::lock_guard lock(mutex_);
        for (auto& entry : contexts_) {
            if (entry.key == key) {
                SSL_CTX_up_ref(entry.context);
                return entry.context;
            }
        }
        SSL_CTX* made = make();
        if (!made) return nullptr;
        if (contexts_.size() >= kMaxContexts) {
            SSL_CTX_free(contexts_.front().context);  // streams using it keep their own reference
            contexts_.erase(contexts_.begin());
        }
        contexts_.push_back({key, settings.identity, made});
        SSL_CTX_up_ref(made);
        return made;
    }

    // Takes over the session's reference.
    void keepSession(const std::string& key, SSL_SESSION* session) {
        std::lock_guard lock(mutex_);
        auto& kept = sessions_[key];
        if (kept) SSL_SESSION_free(kept);
        kept = session;
        if (sessions_.size() > kMaxSessions) {
            auto oldest = sessions_.begin();
            if (oldest->second != session) {
                SSL_SESSION_free(oldest->second);
                sessions_.erase(oldest);
            }
        }
    }

    // Drops the kept session (one whose peer is no longer trusted) and its trusted chain.
    void forgetSession(const std::string& key) {
        std::lock_guard lock(mutex_);
        trustedChains_.erase(key);
        auto found = sessions_.find(key);
        if (found == sessions_.end()) return;
        SSL_SESSION_free(found->second);
        sessions_.erase(found);
    }

    // Keeps a chain a resumed session of the key was judged trusted with. The settings the key
    // stands for are the same for every connection with that key, so judging the very same
    // chain again could only change when a date of it or of an anchor is crossed: the chain is
    // kept with the instants between which none is. Only for settings with anchors of their
    // own (or a pinned certificate): the system's anchors are not known here.
    void keepTrustedChain(const std::string& key, const std::vector<std::shared_ptr<Certificate>>& chain,
                          const TLSSettings& settings) {
        std::vector<std::shared_ptr<Certificate>> judged = settings.anchorCertificates;
        if (settings.pinnedCertificate) judged.push_back(settings.pinnedCertificate);
        if (judged.empty()) return;
        judged.insert(judged.end(), chain.begin(), chain.end());
        TrustedChain kept{chain, std::numeric_limits<std::time_t>::min(), std::numeric_limits<std::time_t>::max()};
        for (const auto& certificate : judged) {
            const auto dates = certificate ? certificate->validity() : std::nullopt;
            if (!dates) return;
            kept.from = std::max(kept.from, dates->notBefore);
            kept.until = std::min(kept.until, dates->notAfter);
        }
        std::lock_guard lock(mutex_);
        if (trustedChains_.size() >= kMaxSessions && !trustedChains_.count(key)) trustedChains_.erase(trustedChains_.begin());
        trustedChains_[key] = std::move(kept);
    }

    // True when the chain is, certificate for certificate, one kept for the key, and no date
    // has been crossed since.
    bool isTrustedChain(const std::string& key, const std::vector<std::shared_ptr<Certificate>>& chain) {
        const std::time_t now = std::time(nullptr);
        std::lock_guard lock(mutex_);
        auto found = trustedChains_.find(key);
        if (found == trustedChains_.end()) return false;
        const TrustedChain& kept = found->second;
        if (now < kept.from || now >= kept.until) return false;
        return std::equal(chain.begin(), chain.end(), kept.chain.begin(), kept.chain.end(),
                          [](const auto& a, const auto& b) { return a && b && *a == *b; });
    }

    // Offers the kept session, if any, to a connection about to shake hands.
    void offerSession(const std::string& key, SSL* ssl) {
        std::lock_guard lock(mutex_);
        auto found = sessions_.find(key);
        if (found != sessions_.end()) SSL_set_session(ssl, found->second);
    }

private:
    static constexpr std::size_t kMaxContexts = 16;
    static constexpr std::size_t kMaxSessions = 64;
    struct Entry {
        std::string key;
        std::shared_ptr<CertificateIdentity> identity;  // keeps the identity's address unique
        SSL_CTX* context;
    };
    std::mutex mutex_;
    std::vector<Entry> contexts_;
    std::map<std::string, SSL_SESSION*> sessions_;
    struct TrustedChain {
        std::vector<std::shared_ptr<Certificate>> chain;
        std::time_t from, until;
    };
    std::map<std::string, TrustedChain> trustedChains_;
};

bool isIPAddressText(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

struct SocketStream::State : std::enable_shared_from_this<State> {
    enum class Phase { Idle, Connecting, Open, Closed };
    enum class Tls { Off, Pending, Handshaking, Secure };

    mutable std::mutex mutex;
    std::string host;
    uint16_t port = 0;
    std::optional<Bytes> address, interfaceAddress;
    int fd = -1;
    bool closeNative = true;
    WakeDescriptor wakeWorker;  // made when a worker starts
    Phase phase = Phase::Idle;
    bool resolving = false;
    // Scheduled on a run loop, the stream is watched from that loop, and its bytes move on the
    // loop's thread: no thread stands between the socket and the client. Otherwise (on a
    // queue, or a loop that has ended, or a host name to look up first) a poll loop on a
    // pooled worker moves them, and hands each event on; a thread made for each connection
    // would cost its creation and the release of its stack, once per trade.
    std::shared_ptr<DescriptorWatch> watch;
    std::shared_ptr<RunLoop> ioLoop;  // the loop the watch is on
    // The addresses a loop-driven connection tries in turn.
    struct Candidate {
        sockaddr_storage storage;
        socklen_t length;
        int protocol;

        // The stream's socket address as a candidate; false when it is not one.
        static bool ofSocketAddress(const Bytes& address, Candidate& candidate) {
            candidate = {};
            candidate.protocol = IPPROTO_TCP;
            return SocketAddress::toSockaddr(address, candidate.storage, candidate.length);
        }
        // What beginConnect takes; valid while the candidate is.
        addrinfo info() {
            addrinfo made{};
            made.ai_family = storage.ss_family;
            made.ai_protocol = protocol;
            made.ai_addr = reinterpret_cast<sockaddr*>(&storage);
            made.ai_addrlen = length;
            return made;
        }
    };
    std::vector<Candidate> candidates;
    std::size_t nextCandidate = 0;
    int lastConnectErrno = ECONNREFUSED;
    // The worker's poll loop, once started, drives the stream to its end. Signalled when the
    // loop has ended; close waits for it.
    std::shared_ptr<Semaphore> pollEnded;
    std::thread::id pollThread;

    ByteQueue in, out, rawOut;
    bool rawEOF = false, inEOF = false;
    std::optional<StreamError> error;

    Tls tls = Tls::Off;
    TLSSettings settings;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* rbio = nullptr;
    BIO* wbio = nullptr;
    std::string trustFailure;
    std::string sessionKey;  // client side: where its session is kept for resumption

    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<DispatchQueue> queue;
    Bytes leadingTLSBytes;
    Client readClient, writeClient;
    uint64_t epoch = 1;
    bool readOpenOwed = false, writeOpenOwed = false;
    uint64_t openPostedEpoch = 0;
    bool readNotified = false, writeNotified = false, endNotified = false, errorNotified = false;

    ~State() {
        if (ssl) SSL_free(ssl);  // frees both BIOs
        if (ctx) SSL_CTX_free(ctx);
        if (fd >= 0 && closeNative) ::close(fd);
    }

    // Wakes the worker's poll loop, if one runs.
    void wake() const { wakeWorker.signal(); }

    // After the client's buffers or the TLS state changed: whoever moves the bytes looks again.
    void kick() {
        if (watch) {
            if (phase == Phase::Open) service();
        } else {
            wake();
        }
    }

    // --- event delivery (caller holds the lock) ---

    void post(Side side, StreamEvent event) {
        std::weak_ptr<State> weak = weak_from_this();
        uint64_t postedEpoch = epoch;
        auto work = [weak, side, event, postedEpoch] {
            auto self = weak.lock();
            if (self) self->deliver(side, event, postedEpoch);
        };
        if (loop) loop->post(std::move(work));
        else queue->async(std::move(work));
    }

    void deliver(Side side, StreamEvent event, uint64_t postedEpoch) {
        Client client;
        {
            std::lock_guard lock(mutex);
            if (phase == Phase::Closed || postedEpoch != epoch) return;
            if (event == StreamEvent::OpenCompleted) (side == Side::Read ? readOpenOwed : writeOpenOwed) = false;
            client = side == Side::Read ? readClient : writeClient;
        }
        if (client) client(event);
    }

    void signal() {
        if ((!loop && !queue) || phase == Phase::Closed) return;
        if ((readOpenOwed || writeOpenOwed) && openPostedEpoch != epoch) {
            openPostedEpoch = epoch;
            if (readOpenOwed) post(Side::Read, StreamEvent::OpenCompleted);
            if (writeOpenOwed) post(Side::Write, StreamEvent::OpenCompleted);
        }
        if (error) {
            if (!errorNotified) {
                errorNotified = true;
                post(Side::Read, StreamEvent::ErrorOccurred);
                post(Side::Write, StreamEvent::ErrorOccurred);
            }
            return;
        }
        if (phase != Phase::Open || tls == Tls::Pending || tls == Tls::Handshaking) return;
        if (!in.empty()) {
            if (!readNotified) {
                readNotified = true;
                post(Side::Read, StreamEvent::HasBytesAvailable);
            }
        } else if (inEOF && !endNotified) {
            endNotified = true;
            post(Side::Read, StreamEvent::EndEncountered);
        }
        if (!writeNotified && out.size() < kBufferLimit) {
            writeNotified = true;
            post(Side::Write, StreamEvent::CanAcceptBytes);
        }
    }

    void newEpoch() {
        ++epoch;
        readNotified = writeNotified = endNotified = errorNotified = false;
    }

    void fail(StreamError e) {
        if (!error) error = std::move(e);
    }

    // --- TLS (caller holds the lock) ---

    static State* ofSSL(const SSL* ssl) { return static_cast<State*>(SSL_get_app_data(ssl)); }

    // A client context's sessions go to the cache for the next connection to the same peer.
    static int keepNewSession(SSL* ssl, SSL_SESSION* session) {
        State* self = ofSSL(ssl);
        if (!self || self->sessionKey.empty()) return 0;
        TLSContextCache::shared().keepSession(self->sessionKey, session);
        return 1;
    }

    static int verifyPeer(X509_STORE_CTX* store, void*) {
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
    bool trusts(const std::vector<std::shared_ptr<Certificate>>& chain) {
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
    bool trustsResumedSession() {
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

    bool makeContext() {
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
    bool configure(SSL_CTX* made) const {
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
    bool restrictProtocol(SSL_CTX* ctx) const {
        int minimum = std::max(TLS1_2_VERSION, protocolConstant(settings.minimumVersion));
        if (SSL_CTX_set_min_proto_version(ctx, minimum) != 1) return false;
        if (int v = protocolConstant(settings.maximumVersion)) SSL_CTX_set_max_proto_version(ctx, v);
        if (settings.isServer) SSL_CTX_set_dh_auto(ctx, 1);
        return SSL_CTX_set_cipher_list(ctx, kTLS12Suites) == 1 && SSL_CTX_set_ciphersuites(ctx, kTLS13Suites) == 1;
    }

    void startTLS() {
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

    void handshakeStep() {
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

    void secureIO() {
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

    void drainTLSOutput() {
        if (!wbio) return;
        uint8_t chunk[kChunk];
        int n;
        while ((n = BIO_read(wbio, chunk, sizeof chunk)) > 0) rawOut.append(chunk, static_cast<size_t>(n));
    }

    // Moves bytes between the client's buffers, the TLS layer and the raw output.
    void pump() {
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

    bool wantsRawInput() const {
        if (rawEOF || error) return false;
        if (tls == Tls::Handshaking || tls == Tls::Secure) return BIO_pending(rbio) < static_cast<int>(kBufferLimit);
        return in.size() < kBufferLimit;
    }

    // --- the poll thread ---

    // A non-blocking socket with its connection to the address started (bound first to the
    // interface address when one is given), or -1 with lastErrno. `pending` tells whether the
    // connection is still under way.
    int beginConnect(const addrinfo* address, int& lastErrno, bool& pending) {
        int s = ::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (s < 0) {
            lastErrno = errno;
            return -1;
        }
        if (interfaceAddress) {
            sockaddr_storage local;
            socklen_t localLength = 0;
            int one = 1;
            if (SocketAddress::port(*interfaceAddress) != 0) ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (!SocketAddress::toSockaddr(*interfaceAddress, local, localLength) ||
                ::bind(s, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
                lastErrno = errno ? errno : EINVAL;
                ::close(s);
                return -1;
            }
        }
        pending = false;
        if (::connect(s, address->ai_addr, address->ai_addrlen) == 0) return s;
        if (errno != EINPROGRESS) {
            lastErrno = errno;
            ::close(s);
            return -1;
        }
        pending = true;
        return s;
    }

    // On the worker: connects, waiting for the connection or for close.
    int connectTo(const addrinfo* address, int& lastErrno) {
        bool pending = false;
        const int s = beginConnect(address, lastErrno, pending);
        if (s < 0 || !pending) return s;
        while (true) {
            pollfd fds[2] = {{s, POLLOUT, 0}, {wakeWorker.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            {
                std::lock_guard lock(mutex);
                if (phase == Phase::Closed) break;
            }
            if (fds[0].revents) {
                int soError = 0;
                socklen_t length = sizeof soError;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length);
                if (soError == 0) return s;
                lastErrno = soError;
                break;
            }
            wakeWorker.drain();
        }
        ::close(s);
        return -1;
    }

    void connectPhase() {
        if (address) {
            connectToAddress();
            return;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* addresses = nullptr;
        int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
        {
            std::lock_guard lock(mutex);
            resolving = false;
            if (phase == Phase::Closed) {
                if (addresses) freeaddrinfo(addresses);
                return;
            }
            if (status != 0) {
                fail({StreamErrorDomain::NetDB, status, gai_strerror(status)});
                signal();
                return;
            }
        }
        int lastErrno = ECONNREFUSED;
        int s = -1;
        for (addrinfo* a = addresses; a && s < 0; a = a->ai_next) s = connectTo(a, lastErrno);
        freeaddrinfo(addresses);
        connected(s, lastErrno);
    }

    void connectToAddress() {
        {
            std::lock_guard lock(mutex);
            resolving = false;
        }
        Candidate candidate;
        int lastErrno = EAFNOSUPPORT;
        int s = -1;
        if (Candidate::ofSocketAddress(*address, candidate)) {
            const addrinfo info = candidate.info();
            s = connectTo(&info, lastErrno);
        }
        connected(s, lastErrno);
    }

    void connected(int s, int lastErrno) {
        std::lock_guard lock(mutex);
        if (phase == Phase::Closed) {
            if (s >= 0) ::close(s);
            return;
        }
        if (s < 0) {
            fail(posixError(lastErrno));
            signal();
            return;
        }
        fd = s;
        becomeOpen();
    }

    void becomeOpen() {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        phase = Phase::Open;
        readOpenOwed = writeOpenOwed = true;
        signal();
    }

    // --- loop-driven I/O (with the lock held) ---

    // The addresses to connect to when they need no look-up: a socket address, or a host
    // given as an IP address. False for a name, which a worker looks up.
    bool takeNumericCandidates() {
        candidates.clear();
        nextCandidate = 0;
        if (address) {
            Candidate candidate;
            if (!Candidate::ofSocketAddress(*address, candidate)) return false;
            candidates.push_back(candidate);
            return true;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
        for (addrinfo* a = found; a; a = a->ai_next) {
            Candidate candidate{};
            if (a->ai_addrlen > sizeof candidate.storage) continue;
            std::memcpy(&candidate.storage, a->ai_addr, a->ai_addrlen);
            candidate.length = a->ai_addrlen;
            candidate.protocol = a->ai_protocol;
            candidates.push_back(candidate);
        }
        freeaddrinfo(found);
        return !candidates.empty();
    }

    // Starts connecting to the next address, watched from the loop; fails the stream when
    // none is left.
    void connectNextCandidate(const std::shared_ptr<RunLoop>& target) {
        while (nextCandidate < candidates.size()) {
            const addrinfo info = candidates[nextCandidate++].info();
            bool pending = false;
            const int s = beginConnect(&info, lastConnectErrno, pending);
            if (s < 0) continue;
            fd = s;
            if (!pending) {
                becomeOpen();
                chooseDriver();
                return;
            }
            if (watchFrom(target)) return;
            ::close(fd);
            fd = -1;
            lastConnectErrno = ECANCELED;  // the loop has ended
            break;
        }
        stopWatching();
        fail(posixError(lastConnectErrno));
        signal();
    }

    // The connection under way has an answer.
    void finishConnect() {
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) soError = errno;
        if (soError == 0) {
            becomeOpen();
            chooseDriver();
            return;
        }
        lastConnectErrno = soError;
        const std::shared_ptr<RunLoop> target = loop ? loop : ioLoop;
        stopWatching();  // the watch is the failed socket's
        ::close(fd);
        fd = -1;
        connectNextCandidate(target);
    }

    short watchedEvents() const {
        if (phase == Phase::Connecting) return POLLOUT;
        short events = 0;
        if (wantsRawInput()) events |= POLLIN;
        if (!rawOut.empty()) events |= POLLOUT;
        return events;
    }

    // Puts the socket's watch on `target`; false when there is none or it has ended.
    bool watchFrom(const std::shared_ptr<RunLoop>& target) {
        if (!target) return false;
        if (watch && target == ioLoop) return true;
        std::weak_ptr<State> weak = weak_from_this();
        auto made = target->watchDescriptor(fd, watchedEvents(), [weak](short seen) {
            if (auto self = weak.lock()) self->onReady(seen);
        });
        if (!made) return false;
        stopWatching();
        watch = std::move(made);
        ioLoop = target;
        return true;
    }

    void stopWatching() {
        if (watch) watch->cancel();
        watch.reset();
        ioLoop.reset();
    }

    // Once open, and when the schedule changes while open: the loop scheduled on moves the
    // bytes, or else a pooled worker does. A worker, once started, keeps the stream.
    void chooseDriver() {
        if (phase != Phase::Open || pollEnded) return;
        if (!loop && !queue && watch) return;  // unscheduled: the bytes go on moving where they did
        if (watchFrom(loop)) {
            service();
            return;
        }
        stopWatching();
        startWorker(false);
    }

    // After the schedule changed.
    void rescheduled() {
        if (phase == Phase::Connecting && watch) {
            if (loop) watchFrom(loop);  // a queue takes over once connected
            return;
        }
        chooseDriver();
    }

    // On the watching loop's thread: the socket is ready.
    void onReady(short seen) {
        std::lock_guard lock(mutex);
        if (!watch) return;
        if (seen & POLLNVAL) {
            // The descriptor was closed under the stream (one it was given and does not own):
            // a poll would report it again at once, for ever.
            stopWatching();
            fail(posixError(EBADF));
            signal();
            return;
        }
        if (phase == Phase::Connecting) {
            finishConnect();
            return;
        }
        if (phase != Phase::Open) return;
        if (seen & (POLLIN | POLLHUP | POLLERR)) receive();
        if ((seen & POLLOUT) && !error && !rawOut.empty()) transmit();
        service();
    }

    // What one turn of the worker's poll loop does, from the loop's thread: moves the bytes,
    // sends what the socket takes at once, tells the client and watches for what is owed.
    void service() {
        pump();
        if (!rawOut.empty() && !error) transmit();
        signal();
        if (error) {
            stopWatching();
            return;
        }
        if (watch) watch->setEvents(watchedEvents());
    }

    void startWorker(bool connectFirst) {
        if (!wakeWorker.open()) {
            resolving = false;
            fail(posixError(errno));
            signal();
            return;
        }
        pollEnded = std::make_shared<Semaphore>();
        DispatchQueue::global()->async([state = shared_from_this(), connectFirst, ended = pollEnded]() mutable {
            state->runOnWorker(connectFirst);
            // Let go before close returns: the worker must not be the one that destroys the
            // stream's TLS objects later, perhaps while the process is already ending.
            state.reset();
            ended->signal();
        });
    }

    void receive() {
        uint8_t chunk[kChunk];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            if (tls == Tls::Handshaking || tls == Tls::Secure) BIO_write(rbio, chunk, static_cast<int>(n));
            else in.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            rawEOF = true;
            if (rbio && tls != Tls::Off && tls != Tls::Pending) BIO_set_mem_eof_return(rbio, 0);
            else inEOF = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            failTransport(errno);
        }
    }

    void transmit() {
        ssize_t n = ::send(fd, rawOut.front(), rawOut.size(), MSG_NOSIGNAL);
        if (n > 0) rawOut.consume(static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) failTransport(errno);
    }

    // A connection lost during the handshake is reported as the handshake's abort.
    void failTransport(int code) {
        bool lost = code == EPIPE || code == ECONNRESET;
        if (lost && tls == Tls::Handshaking)
            fail({StreamErrorDomain::SSL, sslstatus::ClosedAbort, "connection closed during the TLS handshake"});
        else
            fail(posixError(code));
    }

    // The poll loop on the worker that took it, which is named after the stream meanwhile
    // (a pool worker already runs on every core the process may use).
    void runOnWorker(bool connectFirst) {
        const std::string workerName = Thread::currentName();
        Thread::setCurrentName("SocketStream");
        {
            std::lock_guard lock(mutex);
            pollThread = std::this_thread::get_id();
        }
        run(connectFirst);
        Thread::setCurrentName(workerName);
    }

    void run(bool connectFirst) {
        if (connectFirst) connectPhase();
        while (true) {
            pollfd fds[2] = {{-1, 0, 0}, {wakeWorker.fd(), POLLIN, 0}};
            {
                std::lock_guard lock(mutex);
                if (phase != Phase::Open) return;
                pump();
                signal();
                if (error) return;
                short events = 0;
                if (wantsRawInput()) events |= POLLIN;
                if (!rawOut.empty()) events |= POLLOUT;
                if (events) fds[0] = {fd, events, 0};
            }
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                std::lock_guard lock(mutex);
                fail(posixError(errno));
                continue;
            }
            if (fds[1].revents) wakeWorker.drain();
            std::lock_guard lock(mutex);
            if (phase != Phase::Open) return;
            if (fds[0].revents & POLLNVAL) {
                fail(posixError(EBADF));  // closed under the stream: see onReady
                continue;
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) receive();
            if ((fds[0].revents & POLLOUT) && !error) transmit();
        }
    }

    // Encrypts what the client wrote and sends as much as the socket takes without waiting.
    void flushWrites() {
        if (error || phase != Phase::Open || !rawOut.empty()) return;
        if (tls == Tls::Off) {
            rawOut.append(out.front(), out.size());
            out.clear();
        } else if (tls == Tls::Secure) {
            while (!out.empty()) {
                int n = SSL_write(ssl, out.front(), static_cast<int>(std::min(out.size(), kChunk)));
                if (n <= 0) return;  // the poll thread retries and reports the failure
                out.consume(static_cast<size_t>(n));
            }
            drainTLSOutput();
        } else {
            return;
        }
        while (!rawOut.empty()) {
            ssize_t n = ::send(fd, rawOut.front(), rawOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                rawOut.consume(static_cast<size_t>(n));
            } else {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) failTransport(errno);
                return;
            }
        }
    }

    // Best effort at close: what the client wrote and the TLS close notice go to the kernel.
    void flushAtClose() {
        if (fd < 0 || error || phase == Phase::Idle) return;
        if (tls == Tls::Secure) {
            secureIO();
            SSL_shutdown(ssl);
            drainTLSOutput();
        } else if (tls == Tls::Off && !out.empty()) {
            rawOut.append(out.front(), out.size());
            out.clear();
        }
        while (!rawOut.empty()) {
            ssize_t n = ::send(fd, rawOut.front(), rawOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) break;
            rawOut.consume(static_cast<size_t>(n));
        }
    }
};

std::shared_ptr<SocketStream> SocketStream::createToHost(const std::string& host, uint16_t port) {
    auto state = std::make_shared<State>();
    state->host = host;
    state->port = port;
    return std::shared_ptr<SocketStream>(new SocketStream(state));
}

std::shared_ptr<SocketStream> SocketStream::createToAddress(const Bytes& address,
                                                           const std::optional<Bytes>& interfaceAddress) {
    auto state = std::make_shared<State>();
    state->address = address;
    state->interfaceAddress = interfaceAddress;
    return std::shared_ptr<SocketStream>(new SocketStream(state));
}

std::shared_ptr<SocketStream> SocketStream::createWithNativeSocket(int fd, bool closeNativeSocket) {
    auto state = std::make_shared<State>();
    state->fd = fd;
    state->closeNative = closeNativeSocket;
    return std::shared_ptr<SocketStream>(new SocketStream(state));
}

SocketStream::~SocketStream() { close(); }

void SocketStream::setReadClient(Client client) {
    std::lock_guard lock(state_->mutex);
    state_->readClient = std::move(client);
}

void SocketStream::setWriteClient(Client client) {
    std::lock_guard lock(state_->mutex);
    state_->writeClient = std::move(client);
}

void SocketStream::scheduleInRunLoop(std::shared_ptr<RunLoop> loop) {
    std::lock_guard lock(state_->mutex);
    if (state_->phase == State::Phase::Closed) return;
    state_->queue.reset();
    state_->loop = std::move(loop);
    state_->newEpoch();
    state_->signal();
    state_->rescheduled();
}

void SocketStream::scheduleOnQueue(std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(state_->mutex);
    if (state_->phase == State::Phase::Closed) return;
    state_->loop.reset();
    state_->queue = std::move(queue);
    state_->newEpoch();
    state_->signal();
    state_->rescheduled();
}

void SocketStream::unscheduleFromRunLoop() {
    std::lock_guard lock(state_->mutex);
    state_->loop.reset();
    state_->queue.reset();
    state_->newEpoch();
}

bool SocketStream::open() {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.phase != State::Phase::Idle) return false;
    if (s.fd >= 0) {
        int flags = ::fcntl(s.fd, F_GETFL);
        ::fcntl(s.fd, F_SETFL, flags | O_NONBLOCK);
        s.becomeOpen();
        s.chooseDriver();
        return true;
    }
    s.phase = State::Phase::Connecting;
    if (s.loop && s.takeNumericCandidates()) {
        s.connectNextCandidate(s.loop);
        return true;
    }
    s.resolving = true;
    s.startWorker(true);
    return true;
}

void SocketStream::close() {
    auto& s = *state_;
    std::shared_ptr<Semaphore> pollEnded;
    {
        std::lock_guard lock(s.mutex);
        if (s.phase == State::Phase::Closed) return;
        s.flushAtClose();
        s.phase = State::Phase::Closed;
        // Not waited for: a name look-up, which cannot be interrupted and ends on its own, or
        // a close from the poll loop itself.
        if (!s.resolving && s.pollThread != std::this_thread::get_id()) pollEnded = s.pollEnded;
        s.pollEnded.reset();
        s.stopWatching();
    }
    s.wake();
    if (pollEnded) pollEnded->wait();
    std::lock_guard lock(s.mutex);
    if (s.fd >= 0 && s.closeNative) ::close(s.fd);
    s.fd = -1;
    s.loop.reset();
    s.queue.reset();
    s.readClient = nullptr;
    s.writeClient = nullptr;
}

long SocketStream::read(uint8_t* buffer, size_t length) {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.error || s.phase == State::Phase::Closed) return -1;
    if (s.tls == State::Tls::Pending || s.tls == State::Tls::Handshaking) return WouldBlock;
    if (!s.in.empty()) {
        // The poll thread stops taking input only while the read-ahead is full; only then
        // does it need waking to go on. Otherwise it is left asleep in its poll, and what is
        // still unread is announced from here.
        const bool wasFull = s.in.size() >= kBufferLimit;
        size_t n = s.in.take(buffer, length);
        s.readNotified = false;
        if (wasFull) s.kick();
        else s.signal();
        return static_cast<long>(n);
    }
    if (s.inEOF) return 0;
    return WouldBlock;
}

bool SocketStream::hasBytesAvailable() const {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    bool handshaking = s.tls == State::Tls::Pending || s.tls == State::Tls::Handshaking;
    return !s.error && s.phase == State::Phase::Open && !handshaking && !s.in.empty();
}

long SocketStream::write(const uint8_t* bytes, size_t length) {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.error || s.phase != State::Phase::Open) return -1;
    if (s.tls == State::Tls::Pending || s.tls == State::Tls::Handshaking) return 0;
    size_t n = std::min(length, kBufferLimit - std::min(kBufferLimit, s.out.size()));
    s.out.append(bytes, n);
    s.writeNotified = false;
    // Sent from the caller's thread when the socket takes it all; the poll thread waits
    // for room only when it does not.
    s.flushWrites();
    if (!s.rawOut.empty() || !s.out.empty() || s.error) s.kick();
    s.signal();
    return static_cast<long>(n);
}

bool SocketStream::canAcceptBytes() const {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    bool handshaking = s.tls == State::Tls::Pending || s.tls == State::Tls::Handshaking;
    return !s.error && s.phase == State::Phase::Open && !handshaking && s.out.size() < kBufferLimit;
}

StreamStatus SocketStream::readStatus() const {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.phase == State::Phase::Closed) return StreamStatus::Closed;
    if (s.error) return StreamStatus::Error;
    if (s.phase == State::Phase::Idle) return StreamStatus::NotOpen;
    if (s.phase == State::Phase::Connecting) return StreamStatus::Opening;
    if (s.inEOF && s.in.empty() && s.tls != State::Tls::Pending) return StreamStatus::AtEnd;
    return StreamStatus::Open;
}

StreamStatus SocketStream::writeStatus() const {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.phase == State::Phase::Closed) return StreamStatus::Closed;
    if (s.error) return StreamStatus::Error;
    if (s.phase == State::Phase::Idle) return StreamStatus::NotOpen;
    if (s.phase == State::Phase::Connecting) return StreamStatus::Opening;
    return StreamStatus::Open;
}

std::optional<StreamError> SocketStream::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

bool SocketStream::setTLSSettings(const TLSSettings& settings) { return setTLSSettings(settings, {}); }

bool SocketStream::setTLSSettings(const TLSSettings& settings, const Bytes& alreadyReceived) {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.phase == State::Phase::Closed || s.error || s.tls != State::Tls::Off) return false;
    s.settings = settings;
    s.leadingTLSBytes = alreadyReceived;
    s.tls = State::Tls::Pending;
    s.newEpoch();  // events posted before this point must not read as the handshake's end
    s.kick();
    return true;
}

bool SocketStream::isSecure() const {
    std::lock_guard lock(state_->mutex);
    return state_->tls == State::Tls::Secure;
}

int SocketStream::nativeSocket() const {
    std::lock_guard lock(state_->mutex);
    return state_->phase == State::Phase::Open ? state_->fd : -1;
}

}  // namespace platform
