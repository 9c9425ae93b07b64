#pragma once
// Decides whether the server of a TLS connection is trusted: the platform's evaluation,
// optionally pinned to known certificates or public keys, optionally with the host name
// checked against the certificate.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/network/URLServerTrust.h"

namespace pos {

class HXSecurityPolicy {
public:
    enum SSLPinningMode : unsigned long { PinningModeNone = 0, PinningModePublicKey = 1, PinningModeCertificate = 2 };

    static std::shared_ptr<HXSecurityPolicy> defaultPolicy();
    static std::shared_ptr<HXSecurityPolicy> policyWithPinningMode(unsigned long mode);
    // Every ".cer" file at the top of the application's resources, read once per process.
    static const std::vector<platform::Bytes>& defaultPinnedCertificates();

    unsigned long SSLPinningMode = PinningModeNone;
    bool allowInvalidCertificates = false;
    bool validatesCertificateChain = true;
    bool validatesDomainName = false;

    const std::optional<std::vector<platform::Bytes>>& pinnedCertificates() const { return pinnedCertificates_; }
    // Also derives the pinned public keys, one per certificate whose key can be read.
    void setPinnedCertificates(std::optional<std::vector<platform::Bytes>> certificates);
    const std::optional<std::vector<platform::Bytes>>& pinnedPublicKeys() const { return pinnedPublicKeys_; }

    bool evaluateServerTrust(const platform::URLServerTrust& trust, const std::optional<std::string>& domain) const;
    bool evaluateServerTrust(const platform::URLServerTrust& trust) const { return evaluateServerTrust(trust, std::nullopt); }

    // Whether a certificate's subject summary names the host: equal texts regardless of
    // case, or a "*" as the summary's whole left-most label standing for one host label.
    static bool subjectMatchesHost(const std::string& summary, const std::string& host);

private:
    bool pinningSucceeds(const std::vector<platform::Bytes>& chain) const;

    std::optional<std::vector<platform::Bytes>> pinnedCertificates_;
    std::optional<std::vector<platform::Bytes>> pinnedPublicKeys_;
};

}  // namespace pos
