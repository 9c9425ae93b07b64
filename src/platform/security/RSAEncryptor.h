#pragma once
// RSA public-key encryption (PKCS#1 v1.5) with the key taken from a DER certificate.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace platform {

class RSAEncryptor {
public:
    // The certificate's RSA public key; std::nullopt when the bytes are not a DER
    // certificate or its key is not RSA. Whether the certificate chains to a trusted
    // root is not looked at.
    static std::optional<RSAEncryptor> fromCertificate(const Bytes& der);

    // The modulus length in bytes.
    size_t blockSize() const;
    // One block with random non-zero padding; std::nullopt when the text is longer than
    // blockSize() - 11 or the encryption fails.
    std::optional<Bytes> encrypt(const Bytes& plain) const;

    // The DER SubjectPublicKeyInfo, used to compare keys.
    const Bytes& publicKeyInfo() const { return publicKeyInfo_; }
    bool operator==(const RSAEncryptor& other) const { return publicKeyInfo_ == other.publicKeyInfo_; }

    struct Key;

private:
    RSAEncryptor() = default;
    std::shared_ptr<Key> key_;
    Bytes publicKeyInfo_;
};

// The public key of any DER certificate as DER SubjectPublicKeyInfo (any algorithm);
// std::nullopt when the certificate cannot be read.
std::optional<Bytes> certificatePublicKeyInfo(const Bytes& der);

}  // namespace platform
