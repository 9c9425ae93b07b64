#pragma once
// Trust evaluation of a certificate chain against anchor certificates, with host-name checking.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/security/Certificate.h"

typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace platform {

class Trust {
public:
    enum class Result { Invalid, Proceed, RecoverableTrustFailure, FatalTrustFailure };

    // chain[0] is the certificate to evaluate, the rest may help build its path.
    // hostName, when given and not empty, must match the leaf (DNS name or IP address text).
    Trust(std::vector<std::shared_ptr<Certificate>> chain, std::optional<std::string> hostName);

    // Anchors to trust. With anchorsOnly (the default once anchors are set) they are the only
    // ones; otherwise the system's trusted certificates count too.
    void setAnchorCertificates(std::vector<std::shared_ptr<Certificate>> anchors);
    void setAnchorCertificatesOnly(bool only) { anchorsOnly_ = only; }
    // Relaxations: a chain that reaches no trusted anchor, expired certificates anywhere in
    // the chain, expired certificates above the leaf. The host name is checked all the same.
    void setAllowsAnyRoot(bool allows) { allowsAnyRoot_ = allows; }
    void setAllowsExpiredCertificates(bool allows) { allowsExpiredCertificates_ = allows; }
    void setAllowsExpiredRoots(bool allows) { allowsExpiredRoots_ = allows; }

    Result evaluate();
    bool isTrusted() { return evaluate() == Result::Proceed; }
    // What the last evaluation found wrong, empty after a success.
    const std::string& failureReason() const { return failureReason_; }

private:
    static int forgive(int ok, X509_STORE_CTX* context);
    bool forgives(int error, int depth) const;

    std::vector<std::shared_ptr<Certificate>> chain_;
    std::optional<std::string> hostName_;
    std::vector<std::shared_ptr<Certificate>> anchors_;
    bool anchorsOnly_ = false;
    bool allowsAnyRoot_ = false;
    bool allowsExpiredCertificates_ = false;
    bool allowsExpiredRoots_ = false;
    std::string failureReason_;
};

}  // namespace platform
