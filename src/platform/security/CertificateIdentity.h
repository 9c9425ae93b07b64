#pragma once
// A certificate with its private key: what the server side of a TLS connection presents.
#include <filesystem>
#include <memory>

#include "platform/security/Certificate.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace platform {

class CertificateIdentity {
public:
    // Absent when either file cannot be read or the key does not belong to the certificate.
    static std::shared_ptr<CertificateIdentity> fromPEMFiles(const std::filesystem::path& certificatePEM,
                                                             const std::filesystem::path& keyPEM);
    ~CertificateIdentity();
    CertificateIdentity(const CertificateIdentity&) = delete;
    CertificateIdentity& operator=(const CertificateIdentity&) = delete;

    const std::shared_ptr<Certificate>& certificate() const { return certificate_; }
    EVP_PKEY* privateKey() const { return key_; }

private:
    CertificateIdentity(std::shared_ptr<Certificate> certificate, EVP_PKEY* key)
        : certificate_(std::move(certificate)), key_(key) {}
    std::shared_ptr<Certificate> certificate_;
    EVP_PKEY* key_;
};

}  // namespace platform
