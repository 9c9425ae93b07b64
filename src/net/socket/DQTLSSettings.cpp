/*
 * Looks up typed values in a string-keyed map and turns them into the platform's TLS settings.
 * Lookups don't fail: a key that is absent or holds another type gives the fallback. Version
 * names, or failing those the security level, become protocol numbers and then platform versions,
 * with 0 for unset throughout. Choosing the engine is a separate question, answered from the same
 * certificate flags.
 */
#include "net/socket/DQTLSSettings.h"

namespace pos {

bool DQTLSSettings::flag(const char* key, bool otherwise) const {
    auto it = values_.find(key);
    if (it == values_.end()) return otherwise;
    const bool* value = std::get_if<bool>(&it->second);
    return value ? *value : otherwise;
}

std::string DQTLSSettings::text(const char* key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return "";
    const std::string* value = std::get_if<std::string>(&it->second);
    return value ? *value : "";
}

bool DQTLSSettings::usesStreamEngine() const {
    // Only validation defaults to true, hence the negation: empty settings don't ask for the
    // stream engine, and one relaxed check is enough to.
    return flag(kAllowsAnyRoot, false) || flag(kAllowsExpiredRoots, false) || !flag(kValidatesCertificateChain, true) ||
           flag(kAllowsExpiredCertificates, false);
}

int DQTLSSettings::protocolValue(const std::string& name) {
    if (name == "kSSLProtocol3") return 2;
    if (name == "kTLSProtocol1") return 4;
    if (name == "kTLSProtocol11") return 7;
    if (name == "kTLSProtocol12") return 8;
    // Unknown names and the empty text of a missing key both end up as unset.
    return 0;
}

// The version both bounds take from the security level, used only without version keys.
std::string DQTLSSettings::levelVersion() const {
    // One version key is enough to switch the level off for both bounds; the bound without a key
    // then stays unset.
    if (values_.count(kProtocolVersionMin) || values_.count(kProtocolVersionMax)) return "";
    std::string level = text(kLevel);
    if (level == kLevelSSLv3) return "kSSLProtocol3";
    if (level == kLevelTLSv1) return "kTLSProtocol1";
    return "";
}

int DQTLSSettings::minimumProtocol() const {
    std::string level = levelVersion();
    // With only the TLSv1 level given, this and maximumProtocol both return 4, which fixes the
    // connection to TLS 1.0.
    return protocolValue(level.empty() ? text(kProtocolVersionMin) : level);
}

int DQTLSSettings::maximumProtocol() const {
    std::string level = levelVersion();
    return protocolValue(level.empty() ? text(kProtocolVersionMax) : level);
}

namespace {

platform::TLSProtocolVersion platformVersion(int value) {
    switch (value) {
    // Values 2 and 4 share the platform's TLS 1.0.
    case 2:
    case 4: return platform::TLSProtocolVersion::TLS1_0;
    case 7: return platform::TLSProtocolVersion::TLS1_1;
    case 8: return platform::TLSProtocolVersion::TLS1_2;
    default: return platform::TLSProtocolVersion::Default;
    }
}

}  // namespace

platform::TLSSettings DQTLSSettings::platformSettings() const {
    platform::TLSSettings settings;
    settings.isServer = flag(kIsServer, false);
    // Allowing any root or expired certificates relaxes the chain evaluation; the peer name,
    // when given, is checked all the same.
    settings.validatesCertificateChain = flag(kValidatesCertificateChain, true);
    settings.allowsAnyRoot = flag(kAllowsAnyRoot, false);
    settings.allowsExpiredCertificates = flag(kAllowsExpiredCertificates, false);
    settings.allowsExpiredRoots = flag(kAllowsExpiredRoots, false);
    std::string peer = text(kPeerName);
    // An empty name counts as not given and leaves the platform's default in place.
    if (!peer.empty()) settings.peerName = peer;
    if (auto it = values_.find(kCertificates); it != values_.end()) {
        if (auto identity = std::get_if<std::shared_ptr<platform::CertificateIdentity>>(&it->second))
            settings.identity = *identity;
    }
    settings.minimumVersion = platformVersion(minimumProtocol());
    settings.maximumVersion = platformVersion(maximumProtocol());
    return settings;
}

}  // namespace pos
