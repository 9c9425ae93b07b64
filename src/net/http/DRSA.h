#pragma once
// Encrypts one short text under the member system's RSA public key (the certificate
// resource "product_member"), PKCS#1 v1.5, as lower-case hexadecimal text.
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/security/RSAEncryptor.h"

namespace pos {

class DRSA {
public:
    static constexpr const char* kResourceName = "product_member";
    static constexpr size_t kResultBufferSize = 128;

    // Nothing when the certificate cannot be found or read or gives no key.
    static std::optional<DRSA> create(const std::string& resourceName = kResourceName);

    // The key's block size minus 12.
    size_t maxPlainLen() const { return maxPlainLen_; }
    // One encrypted block; nothing for a text longer than maxPlainLen() or a key whose
    // block exceeds 128 bytes.
    std::optional<platform::Bytes> encryptWithData(const platform::Bytes& plain) const;
    // The hexadecimal text of the block; the empty text when encryption fails.
    std::string encryptWithString(const std::string& text) const;

private:
    explicit DRSA(platform::RSAEncryptor key);
    platform::RSAEncryptor key_;
    size_t maxPlainLen_;
};

}  // namespace pos
