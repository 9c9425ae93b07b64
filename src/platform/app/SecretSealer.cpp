/*
 * Encrypts single texts with AES-256-GCM and wraps the result as marked Base64 text. seal()
 * obtains the key, making and storing one if needed, then seals and encodes; open() checks the
 * mark, decodes and decrypts with the stored key only. The key is cached in the sealer after the
 * first success, so later calls do not go back to the store.
 */
#include "platform/app/SecretSealer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "platform/app/SecretStore.h"
#include "platform/foundation/Base64.h"

namespace platform {

namespace {

constexpr size_t kSealKeySize = 32;
constexpr size_t kSealNonceSize = 12;
constexpr size_t kSealTagSize = 16;

using SealContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<Bytes> randomKey() {
    Bytes key(kSealKeySize);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
    return key;
}

// nonce | sealed bytes | tag
std::optional<Bytes> sealBytes(const Bytes& key, std::string_view plain) {
    // GCM output is as long as its input, so the size is known beforehand: a 16-character text
    // takes 12 + 16 + 16 = 44 bytes.
    Bytes out(kSealNonceSize + plain.size() + kSealTagSize);
    if (RAND_bytes(out.data(), static_cast<int>(kSealNonceSize)) != 1) return std::nullopt;
    SealContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    uint8_t* sealed = out.data() + kSealNonceSize;
    int length = 0;
    // The nonce is read from the front of out, where it was just written. The tag exists only
    // after the final step, and goes right behind the sealed bytes.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), sealed, &length, reinterpret_cast<const uint8_t*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), sealed + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kSealTagSize, sealed + plain.size()) != 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> openBytes(const Bytes& key, Bytes box) {
    // Without this check the subtraction below would wrap around. Exactly 28 bytes is valid and
    // stands for an empty text.
    if (box.size() < kSealNonceSize + kSealTagSize) return std::nullopt;
    const size_t sealedSize = box.size() - kSealNonceSize - kSealTagSize;
    uint8_t* sealed = box.data() + kSealNonceSize;
    std::string plain(sealedSize, '\0');
    SealContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    // The tag must be set before the final step, which compares it; until that succeeds the
    // decrypted bytes are unverified and must not be returned.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<uint8_t*>(plain.data()), &length, sealed,
                          static_cast<int>(sealedSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kSealTagSize, sealed + sealedSize) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<uint8_t*>(plain.data()) + length, &length) != 1) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace

SecretSealer::SecretSealer(SecretStore& store, std::string keyName) : store_(store), keyName_(std::move(keyName)) {}

std::optional<Bytes> SecretSealer::keptKey() const {
    if (key_) return key_;
    const auto kept = store_.secret(keyName_);
    // The cipher reads 32 bytes from the key pointer whatever the buffer holds, so a secret of
    // another length is not used as a key.
    if (!kept || kept->size() != kSealKeySize) return std::nullopt;
    key_ = bytesFromString(*kept);
    return key_;
}

std::optional<Bytes> SecretSealer::keptOrNewKey() const {
    if (auto key = keptKey()) return key;
    auto key = randomKey();
    // The key is stored before anything is sealed with it; a text sealed under a key that was not
    // kept could never be opened.
    if (!key || !store_.setSecret(keyName_, stringFromBytes(*key))) return std::nullopt;
    key_ = key;
    return key;
}

std::optional<std::string> SecretSealer::seal(std::string_view plain) const {
    const auto key = keptOrNewKey();
    if (!key) return std::nullopt;
    const auto box = sealBytes(*key, plain);
    if (!box) return std::nullopt;
    return std::string(kMark) + Base64::encode(*box);
}

std::optional<std::string> SecretSealer::open(std::string_view sealed) const {
    if (!isSealed(sealed)) return std::nullopt;
    auto box = Base64::decodeStrict(sealed.substr(kMark.size()));
    // Uses keptKey() rather than keptOrNewKey(), since a newly made key could not open an existing
    // text.
    const auto key = keptKey();
    if (!box || !key) return std::nullopt;
    return openBytes(*key, std::move(*box));
}

}  // namespace platform
