#pragma once
// Seals short texts kept in other files (card numbers at rest...) with AES-256-GCM under a
// random key that a secret store keeps as one of its secrets, so the file that holds the
// sealed texts shows none of them and a copy of it alone opens nothing.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace platform {

class SecretStore;

class SecretSealer {
public:
    // A sealed text: this mark, then Base64 of the nonce (12 bytes), the sealed bytes and the
    // tag (16 bytes). Card numbers and ID numbers never start with it.
    static constexpr std::string_view kMark = "sealed1:";

    // The key is the secret keyName of the store; it is made and kept on the first seal. A
    // sealer reads the key once: make one for each batch of texts, not one for the process.
    SecretSealer(SecretStore& store, std::string keyName);

    // A fresh nonce for every text; nothing when no key can be made or kept.
    [[nodiscard]] std::optional<std::string> seal(std::string_view plain) const;
    // The text sealed; nothing when it is not a sealed text, was changed, or its key is gone.
    [[nodiscard]] std::optional<std::string> open(std::string_view sealed) const;
    static bool isSealed(std::string_view text) { return text.substr(0, kMark.size()) == kMark; }

private:
    std::optional<Bytes> keptKey() const;
    std::optional<Bytes> keptOrNewKey() const;

    SecretStore& store_;
    std::string keyName_;
    // The key once read or made: one sealer serves one batch of texts.
    mutable std::optional<Bytes> key_;
};

}  // namespace platform
