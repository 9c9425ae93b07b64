#pragma once
// The member system's private RSA key: decrypts the hexadecimal PKCS#1 v1.5 blocks that
// the terminal sends for passwords and the identity text.
#include <memory>
#include <optional>
#include <string>

namespace sim {

class MemberRsaKey {
public:
    // std::nullopt when the PEM file cannot be read.
    static std::optional<MemberRsaKey> fromPemFile(const std::string& path);
    // The plain text of one block given as hexadecimal digits; std::nullopt for text that
    // is not hexadecimal or a block that does not decrypt.
    std::optional<std::string> decryptHex(const std::string& hex) const;

    struct Key;

private:
    std::shared_ptr<Key> key_;
};

}  // namespace sim
