#pragma once
// The twin of DRSA over the payment host's certificate, with Base64 output.
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/security/RSAEncryptor.h"

namespace pos {

class CRSA {
public:
    static constexpr const char* kResourceName = "test_product_prefix_kms";
    static constexpr size_t kResultBufferSize = 128;

    static std::optional<CRSA> create(const std::string& resourceName = kResourceName);

    size_t maxPlainLen() const { return maxPlainLen_; }
    std::optional<platform::Bytes> encryptWithData(const platform::Bytes& plain) const;
    // The Base64 text of the block; nothing when encryption fails.
    std::optional<std::string> encryptWithString(const std::string& text) const;

private:
    explicit CRSA(platform::RSAEncryptor key);
    platform::RSAEncryptor key_;
    size_t maxPlainLen_;
};

}  // namespace pos
