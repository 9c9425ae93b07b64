#include "sim/reader/ReaderCrypto.h"

#include <openssl/evp.h>

#include <memory>

namespace sim {

namespace {

std::optional<platform::Bytes> run(const platform::Bytes& key, const platform::Bytes& data, bool encrypting) {
    if (key.size() != 16 || data.size() % 8 != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede_ecb(), nullptr, key.data(), nullptr, encrypting ? 1 : 0) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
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

std::optional<platform::Bytes> ReaderCrypto::encrypt(const Bytes& key, const Bytes& data) { return run(key, data, true); }

std::optional<platform::Bytes> ReaderCrypto::decrypt(const Bytes& key, const Bytes& data) { return run(key, data, false); }

platform::Bytes ReaderCrypto::zeroPadded(const Bytes& data) {
    Bytes padded = data;
    if (padded.empty() || padded.size() % 8 != 0) padded.resize((padded.size() / 8 + 1) * 8, 0x00);
    return padded;
}

std::optional<platform::Bytes> ReaderCrypto::mac(const Bytes& key, const Bytes& data) {
    const Bytes padded = zeroPadded(data);
    Bytes chain(8, 0x00);
    for (size_t offset = 0; offset < padded.size(); offset += 8) {
        for (size_t i = 0; i < 8; ++i) chain[i] ^= padded[offset + i];
        const auto next = encrypt(key, chain);
        if (!next) return std::nullopt;
        chain = *next;
    }
    return chain;
}

std::optional<platform::Bytes> ReaderCrypto::checkValue(const Bytes& key) {
    const auto block = encrypt(key, Bytes(8, 0x00));
    if (!block) return std::nullopt;
    return Bytes(block->begin(), block->begin() + 4);
}

platform::Bytes ReaderCrypto::pinBlock(const std::string& pin, const Bytes& panBlock) {
    std::string field = "0" + std::string(1, "0123456789ABCDEF"[pin.size() & 0x0F]) + pin;
    field.resize(16, 'F');
    Bytes block(8);
    for (size_t i = 0; i < 8; ++i) {
        const auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10); };
        block[i] = static_cast<uint8_t>((nibble(field[2 * i]) << 4) | nibble(field[2 * i + 1]));
        if (i < panBlock.size() && panBlock.size() == 8) block[i] ^= panBlock[i];
    }
    return block;
}

}  // namespace sim
