/*
 * Loads a private key from a PEM file and decrypts hex-coded RSA blocks with it through OpenSSL.
 * fromPemFile() gives an object holding the key, and decryptHex() turns the text into bytes and
 * runs them through that key. Failures come back as nullopt, without a reason.
 */
#include "sim/member/MemberRsaKey.h"

#include <cstdio>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace sim {

// Frees the OpenSSL key with its last shared owner; EVP_PKEY_free accepts the null left by a
// failed load.
struct MemberRsaKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

std::optional<MemberRsaKey> MemberRsaKey::fromPemFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return std::nullopt;
    auto key = std::make_shared<Key>();
    key->pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!key->pkey) return std::nullopt;
    MemberRsaKey loaded;
    loaded.key_ = std::move(key);
    return loaded;
}

namespace {

// Two digits make a byte, in either case: "4f" gives 4 * 16 + 15 = 79. Empty text, an odd length
// or another character gives nullopt.
std::optional<std::vector<unsigned char>> fromHex(const std::string& hex) {
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int high = digit(hex[i]);
        int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

}  // namespace

std::optional<std::string> MemberRsaKey::decryptHex(const std::string& hex) const {
    auto block = fromHex(hex);
    if (!block || !key_) return std::nullopt;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_->pkey, nullptr);
    if (!ctx) return std::nullopt;
    std::optional<std::string> plain;
    size_t length = 0;
    if (EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_decrypt(ctx, nullptr, &length, block->data(), block->size()) == 1) {
        std::vector<unsigned char> out(length);
        // Sets length to the real size, often smaller than the buffer, so the string is built from
        // length and not from out.size().
        if (EVP_PKEY_decrypt(ctx, out.data(), &length, block->data(), block->size()) == 1) {
            plain = std::string(reinterpret_cast<char*>(out.data()), length);
        }
    }
    EVP_PKEY_CTX_free(ctx);
    return plain;
}

}  // namespace sim
