#pragma once
// What a socket stream's TLS layer is told: side, peer name, trust anchors or a pinned
// certificate, identity, versions.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/security/Certificate.h"
#include "platform/security/CertificateIdentity.h"

namespace platform {

enum class TLSProtocolVersion { Default, TLS1_0, TLS1_1, TLS1_2, TLS1_3 };

struct TLSSettings {
    bool isServer = false;
    // When false the peer's certificate chain is not evaluated at all.
    bool validatesCertificateChain = true;
    // The name the peer's certificate must carry (DNS name or IP address text); absent or
    // empty means no name check.
    std::optional<std::string> peerName;
    // When not empty these are the only trusted anchors; otherwise the system's are used.
    std::vector<std::shared_ptr<Certificate>> anchorCertificates;
    // When set, the peer's leaf must be exactly this certificate (a certificate it signed does
    // not do), still within its dates and carrying the peer name.
    std::shared_ptr<Certificate> pinnedCertificate;
    // Relaxations of the chain evaluation; none of them drops the peer-name check.
    bool allowsAnyRoot = false;              // the chain need not reach a trusted anchor
    bool allowsExpiredCertificates = false;  // any certificate of the chain may have expired
    bool allowsExpiredRoots = false;         // certificates above the leaf may have expired
    // The certificate and key the server side presents.
    std::shared_ptr<CertificateIdentity> identity;
    // Either side negotiates TLS 1.2 or later with forward-secret AEAD suites only, whatever
    // lower minimum is asked for here.
    TLSProtocolVersion minimumVersion = TLSProtocolVersion::Default;
    TLSProtocolVersion maximumVersion = TLSProtocolVersion::Default;
};

}  // namespace platform
