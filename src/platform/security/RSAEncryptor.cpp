/*
 * Takes the public key out of a DER certificate, encrypts short texts with it and encodes it for
 * comparison. The factory accepts only RSA keys and stores the encoding beside the key, so that
 * equality needs no OpenSSL call. Both encrypt and blockSize rely on the key the factory has set.
 */
#include "platform/security/RSAEncryptor.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace platform {

// Held through a shared_ptr, so copies of an encryptor share one key and the last one to go frees
// it.
struct RSAEncryptor::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

X509* readCertificate(const Bytes& der) {
    if (der.empty()) return nullptr;
    const unsigned char* cursor = der.data();
    X509* cert = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    return cert;
}

std::optional<Bytes> encodePublicKey(EVP_PKEY* pkey) {
    int length = i2d_PUBKEY(pkey, nullptr);
    if (length <= 0) return std::nullopt;
    Bytes out(static_cast<size_t>(length));
    unsigned char* cursor = out.data();
    if (i2d_PUBKEY(pkey, &cursor) != length) return std::nullopt;
    return out;
}

}  // namespace

std::optional<Bytes> certificatePublicKeyInfo(const Bytes& der) {
    X509* cert = readCertificate(der);
    if (!cert) return std::nullopt;
    EVP_PKEY* pkey = X509_get_pubkey(cert);
    std::optional<Bytes> info;
    if (pkey) info = encodePublicKey(pkey);
    EVP_PKEY_free(pkey);
    X509_free(cert);
    return info;
}

std::optional<RSAEncryptor> RSAEncryptor::fromCertificate(const Bytes& der) {
    X509* cert = readCertificate(der);
    if (!cert) return std::nullopt;
    auto key = std::make_shared<Key>();
    // X509_get_pubkey returns a reference of its own, so the certificate can be freed at once.
    key->pkey = X509_get_pubkey(cert);
    X509_free(cert);
    if (!key->pkey || EVP_PKEY_get_base_id(key->pkey) != EVP_PKEY_RSA) return std::nullopt;
    auto info = encodePublicKey(key->pkey);
    if (!info) return std::nullopt;
    RSAEncryptor encryptor;
    encryptor.key_ = std::move(key);
    encryptor.publicKeyInfo_ = std::move(*info);
    return encryptor;
}

size_t RSAEncryptor::blockSize() const {
    return static_cast<size_t>(EVP_PKEY_get_size(key_->pkey));
}

std::optional<Bytes> RSAEncryptor::encrypt(const Bytes& plain) const {
    // The padding takes at least 11 bytes: with a 256-byte modulus, 245 bytes fit (245 + 11 = 256)
    // and 246 do not. Adding rather than subtracting keeps the unsigned arithmetic from wrapping
    // below zero.
    if (plain.size() + 11 > blockSize()) return std::nullopt;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_->pkey, nullptr);
    if (!ctx) return std::nullopt;
    std::optional<Bytes> result;
    size_t outLength = 0;
    if (EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_encrypt(ctx, nullptr, &outLength, plain.data(), plain.size()) == 1) {
        Bytes out(outLength);
        if (EVP_PKEY_encrypt(ctx, out.data(), &outLength, plain.data(), plain.size()) == 1) {
            // The measuring call gives an upper bound; the second call sets the length really
            // written.
            out.resize(outLength);
            result = std::move(out);
        }
    }
    EVP_PKEY_CTX_free(ctx);
    return result;
}

}  // namespace platform
