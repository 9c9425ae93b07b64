/*
 * Encrypts and decrypts whole blocks through OpenSSL and builds a MAC and a key check value on top
 * of that. Both directions share one helper, which checks the lengths and turns any OpenSSL
 * failure into an empty result. The MAC and the check value pass that empty result on, so a caller
 * has to test it before use.
 */
#include "sim/support/TripleDes.h"

#include <openssl/evp.h>

#include <memory>

namespace sim {

namespace {

std::optional<platform::Bytes> run(const platform::Bytes& key, const platform::Bytes& data, bool encrypting) {
    if (key.size() != 16 || data.size() % 8 != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede_ecb(), nullptr, key.data(), nullptr, encrypting ? 1 : 0) != 1)
        return std::nullopt;
    // Padding is on by default in OpenSSL and would add a block when encrypting and expect one
    // when decrypting. It is set after the init call, which prepares the context.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One spare block beyond the input leaves room for what the update and final calls may write;
    // the resize below cuts the buffer to the real length.
    platform::Bytes out(data.size() + 8);
    int written = 0;
    int finished = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finished) != 1)
        return std::nullopt;
    out.resize(static_cast<size_t>(written + finished));
    return out;
}

}  // namespace

std::optional<platform::Bytes> TripleDes::encrypt(const platform::Bytes& key, const platform::Bytes& data) {
    return run(key, data, true);
}

std::optional<platform::Bytes> TripleDes::decrypt(const platform::Bytes& key, const platform::Bytes& data) {
    return run(key, data, false);
}

std::optional<platform::Bytes> TripleDes::chainedMac(const platform::Bytes& key, const platform::Bytes& data) {
    platform::Bytes padded = data;
    // 10 bytes grow to (10 / 8 + 1) * 8 = 16, while 16 bytes stay as they are. An empty text needs
    // its own test because 0 is already a multiple of 8.
    if (padded.empty() || padded.size() % 8 != 0) padded.resize((padded.size() / 8 + 1) * 8, 0x00);
    platform::Bytes chain(8, 0x00);
    for (size_t offset = 0; offset < padded.size(); offset += 8) {
        // The previous result is mixed into the next block, so the final 8 bytes depend on all
        // blocks and their order.
        for (size_t i = 0; i < 8; ++i) chain[i] ^= padded[offset + i];
        const auto next = encrypt(key, chain);
        if (!next) return std::nullopt;
        chain = *next;
    }
    return chain;
}

std::optional<platform::Bytes> TripleDes::checkValue(const platform::Bytes& key) {
    const auto block = encrypt(key, platform::Bytes(8, 0x00));
    if (!block) return std::nullopt;
    return platform::Bytes(block->begin(), block->begin() + 4);
}

}  // namespace sim
