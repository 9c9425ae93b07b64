#pragma once
// The dispatch-queue socket's TLS settings: a map from the settings keys to their values,
// and how it turns into the platform's TLS settings.
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/network/TLSSettings.h"

namespace pos {

using DQTLSValue = std::variant<bool, std::string, std::vector<long>, std::shared_ptr<platform::CertificateIdentity>>;

class DQTLSSettings {
public:
    static constexpr const char* kIsServer = "kCFStreamSSLIsServer";
    static constexpr const char* kPeerName = "kCFStreamSSLPeerName";
    static constexpr const char* kAllowsAnyRoot = "kCFStreamSSLAllowsAnyRoot";
    static constexpr const char* kAllowsExpiredRoots = "kCFStreamSSLAllowsExpiredRoots";
    static constexpr const char* kValidatesCertificateChain = "kCFStreamSSLValidatesCertificateChain";
    static constexpr const char* kAllowsExpiredCertificates = "kCFStreamSSLAllowsExpiredCertificates";
    static constexpr const char* kCertificates = "kCFStreamSSLCertificates";
    static constexpr const char* kLevel = "kCFStreamSSLLevel";
    static constexpr const char* kLevelSSLv3 = "kCFStreamSocketSecurityLevelSSLv3";
    static constexpr const char* kLevelTLSv1 = "kCFStreamSocketSecurityLevelTLSv1";
    static constexpr const char* kProtocolVersionMin = "DQSocketSSLProtocolVersionMin";
    static constexpr const char* kProtocolVersionMax = "DQSocketSSLProtocolVersionMax";
    static constexpr const char* kCipherSuites = "DQSocketSSLCipherSuites";

    DQTLSSettings() = default;
    DQTLSSettings(std::map<std::string, DQTLSValue> values) : values_(std::move(values)) {}

    const std::map<std::string, DQTLSValue>& values() const { return values_; }

    // Settings that give up part of the certificate checks run on the stream engine.
    bool usesStreamEngine() const;
    // The lowest and highest protocol values the settings ask for (0: unset): version names
    // "kSSLProtocol3" 2, "kTLSProtocol1" 4, "kTLSProtocol11" 7, "kTLSProtocol12" 8.
    int minimumProtocol() const;
    int maximumProtocol() const;
    static int protocolValue(const std::string& name);
    platform::TLSSettings platformSettings() const;

private:
    bool flag(const char* key, bool otherwise) const;
    std::string text(const char* key) const;
    std::string levelVersion() const;

    std::map<std::string, DQTLSValue> values_;
};

}  // namespace pos
