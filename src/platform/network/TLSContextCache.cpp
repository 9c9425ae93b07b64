/*
 * Keeps client TLS sessions and already judged certificate chains under text keys, so that a later
 * connection with the same settings and peer can resume and skip judging the same chain again. A
 * session key begins with the context key and adds what the peer and the trust decision depend on.
 * Sessions and chains sit in two maps under one mutex and share their keys, and forgetSession
 * drops both together.
 */
#include "platform/network/TLSContextCache.h"

#include <algorithm>
#include <limits>

namespace platform {

int TLSContextCache::protocolConstant(TLSProtocolVersion version) {
    switch (version) {
    case TLSProtocolVersion::TLS1_0: return TLS1_VERSION;
    case TLSProtocolVersion::TLS1_1: return TLS1_1_VERSION;
    case TLSProtocolVersion::TLS1_2: return TLS1_2_VERSION;
    case TLSProtocolVersion::TLS1_3: return TLS1_3_VERSION;
    case TLSProtocolVersion::Default: break;
    }
    return 0;
}

TLSContextCache& TLSContextCache::shared() {
    static TLSContextCache* cache = new TLSContextCache;  // never destroyed: streams may outlive main()
    return *cache;
}

std::string TLSContextCache::contextKey(const TLSSettings& settings) {
    std::string key = settings.isServer ? "S" : "C";
    key += settings.validatesCertificateChain ? "v" : "n";
    key += std::to_string(protocolConstant(settings.minimumVersion)) + "/" +
           std::to_string(protocolConstant(settings.maximumVersion)) + "/";
    // The identity counts by address, not by content; a cached context's entry holds the identity,
    // so no other one can take that address while the entry lives. A validating client with TLS
    // 1.2 as minimum, no maximum and no identity gets "Cv771/0/0".
    key += std::to_string(reinterpret_cast<uintptr_t>(settings.identity.get()));
    return key;
}

std::string TLSContextCache::sessionKey(const TLSSettings& settings, const std::string& host, uint16_t port) {
    std::string key = contextKey(settings) + "|" + host + ":" + std::to_string(port) + "|" +
                      settings.peerName.value_or("") + "|" + (settings.allowsAnyRoot ? "r" : "-") +
                      (settings.allowsExpiredCertificates ? "e" : "-") + (settings.allowsExpiredRoots ? "o" : "-");
    auto addCertificate = [&key](const std::shared_ptr<Certificate>& certificate) {
        const Bytes der = certificate ? certificate->data() : Bytes{};
        // The length before the bytes keeps neighbouring certificates apart, and a missing one
        // still writes "|0:", so an anchor cannot be taken for the pinned certificate.
        key += "|" + std::to_string(der.size()) + ":";
        key.append(der.begin(), der.end());
    };
    addCertificate(settings.pinnedCertificate);
    for (const auto& anchor : settings.anchorCertificates) addCertificate(anchor);
    return key;
}

void TLSContextCache::keepSession(const std::string& key, SSL_SESSION* session) {
    std::lock_guard lock(mutex_);
    auto& kept = sessions_[key];
    if (kept) SSL_SESSION_free(kept);
    kept = session;
    if (sessions_.size() > kMaxSessions) {
        auto oldest = sessions_.begin();
        // The map is ordered by key, so begin() is the smallest key; this test keeps the session
        // just stored from being freed.
        if (oldest->second != session) {
            SSL_SESSION_free(oldest->second);
            sessions_.erase(oldest);
        }
    }
}

void TLSContextCache::forgetSession(const std::string& key) {
    std::lock_guard lock(mutex_);
    trustedChains_.erase(key);
    auto found = sessions_.find(key);
    if (found == sessions_.end()) return;
    SSL_SESSION_free(found->second);
    sessions_.erase(found);
}

void TLSContextCache::keepTrustedChain(const std::string& key, const std::vector<std::shared_ptr<Certificate>>& chain,
                                       const TLSSettings& settings) {
    std::vector<std::shared_ptr<Certificate>> judged = settings.anchorCertificates;
    if (settings.pinnedCertificate) judged.push_back(settings.pinnedCertificate);
    if (judged.empty()) return;
    judged.insert(judged.end(), chain.begin(), chain.end());
    // The window starts unbounded and narrows to the latest start and the earliest end: dates 100
    // to 500 and 200 to 400 leave 200 to 400. One certificate without readable dates means nothing
    // is kept.
    TrustedChain kept{chain, std::numeric_limits<std::time_t>::min(), std::numeric_limits<std::time_t>::max()};
    for (const auto& certificate : judged) {
        const auto dates = certificate ? certificate->validity() : std::nullopt;
        if (!dates) return;
        kept.from = std::max(kept.from, dates->notBefore);
        kept.until = std::min(kept.until, dates->notAfter);
    }
    std::lock_guard lock(mutex_);
    if (trustedChains_.size() >= kMaxSessions && !trustedChains_.count(key))
        trustedChains_.erase(trustedChains_.begin());
    trustedChains_[key] = std::move(kept);
}

bool TLSContextCache::isTrustedChain(const std::string& key, const std::vector<std::shared_ptr<Certificate>>& chain) {
    const std::time_t now = std::time(nullptr);
    std::lock_guard lock(mutex_);
    auto found = trustedChains_.find(key);
    if (found == trustedChains_.end()) return false;
    const TrustedChain& kept = found->second;
    if (now < kept.from || now >= kept.until) return false;
    // The four-iterator form also compares lengths, so a chain that is only the beginning of the
    // kept one does not match.
    return std::equal(chain.begin(), chain.end(), kept.chain.begin(), kept.chain.end(),
                      [](const auto& a, const auto& b) { return a && b && *a == *b; });
}

void TLSContextCache::offerSession(const std::string& key, SSL* ssl) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(key);
    // OpenSSL takes a reference of its own here, and the lock keeps the session from being freed
    // between the lookup and this call.
    if (found != sessions_.end()) SSL_set_session(ssl, found->second);
}

}  // namespace platform
