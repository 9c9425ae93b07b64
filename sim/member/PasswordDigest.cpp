/*
 * Turns a password into salted text that can be kept, and checks a password against such text.
 * Making it draws a fresh salt, runs the derivation and writes both parts in hexadecimal around a
 * '$'; checking splits the text there, reads the parts back and repeats the derivation with the
 * kept salt. Both directions share one derive step, so its settings must stay the same between
 * them.
 */
#include "sim/member/PasswordDigest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <vector>

namespace sim {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;
// The count is not written into the kept text, so changing it makes digests kept earlier stop
// matching.
constexpr int kIterations = 10000;

std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::optional<std::vector<uint8_t>> bytesOf(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (char c : hex.substr(i, 2)) {
            // Only lower-case digits are accepted, as hexOf writes them: "3f" gives 3 * 16 + 15 =
            // 63, while "3F" is refused.
            const int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (nibble < 0) return std::nullopt;
            value = value * 16 + nibble;
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> derive(const std::string& password, const std::vector<uint8_t>& salt) {
    std::vector<uint8_t> digest(kDigestBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), kIterations, EVP_sha256(), kDigestBytes,
                          digest.data()) != 1)
        return std::nullopt;
    return digest;
}

}  // namespace

std::optional<std::string> PasswordDigest::of(const std::string& password) {
    std::vector<uint8_t> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), kSaltBytes) != 1) return std::nullopt;
    const auto digest = derive(password, salt);
    if (!digest) return std::nullopt;
    return hexOf(salt) + "$" + hexOf(*digest);
}

bool PasswordDigest::matches(const std::string& kept, const std::string& password) {
    const auto split = kept.find('$');
    if (split == std::string::npos) return false;
    const auto salt = bytesOf(kept.substr(0, split));
    const auto expected = bytesOf(kept.substr(split + 1));
    // The length must be settled before the comparison, which reads kDigestBytes from both
    // buffers.
    if (!salt || !expected || expected->size() != kDigestBytes) return false;
    const auto digest = derive(password, *salt);
    return digest && CRYPTO_memcmp(digest->data(), expected->data(), kDigestBytes) == 0;
}

}  // namespace sim
