#pragma once
// The TLS contexts, client sessions and trusted chains socket streams share, private to the network layer.
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/network/TLSSettings.h"

namespace platform {

// The TLS contexts shared by every connection with the same side, identity, versions and
// verification (a context per connection costs its set-up each time and rules out session
// resumption), and the client sessions kept for resumption. A session is kept per peer and
// per trust settings (peer name, pinned certificate, anchors, relaxations), so one is only
// resumed by a connection that would have accepted the certificate it was made with.
class TLSContextCache {
public:
    // Forward-secret key exchange with an AEAD cipher only: TLS 1.2 suites, then TLS 1.3's.
    static constexpr const char* kTLS12Suites =
        "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
        "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
        "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";
    static constexpr const char* kTLS13Suites =
        "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

    // OpenSSL's constant for the version; 0 for the default.
    static int protocolConstant(TLSProtocolVersion version);

    static TLSContextCache& shared();

    // The key of the context the settings need.
    static std::string contextKey(const TLSSettings& settings);
    static std::string sessionKey(const TLSSettings& settings, const std::string& host, uint16_t port);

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
    void keepSession(const std::string& key, SSL_SESSION* session);
    // Drops the kept session (one whose peer is no longer trusted) and its trusted chain.
    void forgetSession(const std::string& key);
    // Keeps a chain a resumed session of the key was judged trusted with. The settings the key
    // stands for are the same for every connection with that key, so judging the very same
    // chain again could only change when a date of it or of an anchor is crossed: the chain is
    // kept with the instants between which none is. Only for settings with anchors of their
    // own (or a pinned certificate): the system's anchors are not known here.
    void keepTrustedChain(const std::string& key, const std::vector<std::shared_ptr<Certificate>>& chain,
                          const TLSSettings& settings);
    // True when the chain is, certificate for certificate, one kept for the key, and no date
    // has been crossed since.
    bool isTrustedChain(const std::string& key, const std::vector<std::shared_ptr<Certificate>>& chain);
    // Offers the kept session, if any, to a connection about to shake hands.
    void offerSession(const std::string& key, SSL* ssl);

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

}  // namespace platform
