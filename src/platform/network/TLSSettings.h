#pragma once
// What a socket stream's TLS layer is told: side, peer name, trust anchors, identity, versions.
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
    // The certificate and key the server side presents.
    std::shared_ptr<CertificateIdentity> identity;
    TLSProtocolVersion minimumVersion = TLSProtocolVersion::Default;
    TLSProtocolVersion maximumVersion = TLSProtocolVersion::Default;
};

}  // namespace platform
