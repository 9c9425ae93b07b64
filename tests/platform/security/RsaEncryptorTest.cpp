// RSA encryption with the key of a DER certificate, checked against the private key.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "platform/security/RSAEncryptor.h"

using platform::Bytes;
using platform::RSAEncryptor;

namespace {

// The private key and the certificate of one test party. The encryptor is given only the
// certificate, and decrypt uses the key to check what comes out.
struct Identity {
    std::shared_ptr<EVP_PKEY> key;
    Bytes der;
};

// Takes over the key: the returned Identity frees it with EVP_PKEY_free, so a caller passes a
// freshly generated key and does not free it.
Identity selfSigned(EVP_PKEY* key) {
    X509* cert = X509_new();
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("rsa test"), -1, -1, 0);
    // Issuer and subject are the same name and the key signs its own certificate, which makes it
    // self-signed.
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_sign(cert, key, EVP_sha256());
    // With a null output i2d_X509 returns just the length, which sizes the buffer for the second
    // call.
    Identity identity{std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free), Bytes(static_cast<size_t>(i2d_X509(cert, nullptr)))};
    // i2d_X509 moves the pointer it is given past the bytes it writes, so it gets a copy of
    // data().
    unsigned char* cursor = identity.der.data();
    i2d_X509(cert, &cursor);
    X509_free(cert);
    return identity;
}

// A failure gives "<failed>" instead of an empty string, so it cannot pass for a decrypted empty
// text.
std::string decrypt(const Identity& identity, const Bytes& block) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(identity.key.get(), nullptr);
    std::string plain(512, '\0');
    // Goes in as the buffer's capacity and comes out as the length of the decrypted text.
    size_t length = plain.size();
    bool ok = EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain.data()), &length, block.data(), block.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok ? plain.substr(0, length) : "<failed>";
}

}  // namespace

TEST(RsaEncryptorTest, EncryptsForThePrivateKeyOfTheCertificate) {
    Identity identity = selfSigned(EVP_RSA_gen(1024));
    auto encryptor = RSAEncryptor::fromCertificate(identity.der);
    ASSERT_TRUE(encryptor);
    EXPECT_EQ(encryptor->blockSize(), 128u);
    auto block = encryptor->encrypt(platform::bytesFromString("secret"));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 128u);
    EXPECT_EQ(decrypt(identity, *block), "secret");
    EXPECT_NE(encryptor->encrypt(platform::bytesFromString("secret")), block);  // random padding
}

TEST(RsaEncryptorTest, LongestTextIsBlockSizeLessEleven) {
    Identity identity = selfSigned(EVP_RSA_gen(1024));
    auto encryptor = RSAEncryptor::fromCertificate(identity.der);
    ASSERT_TRUE(encryptor);
    // PKCS#1 v1.5 padding takes at least 11 bytes, so a 128-byte block holds 128 - 11 = 117.
    EXPECT_TRUE(encryptor->encrypt(Bytes(117, 'a')));
    EXPECT_FALSE(encryptor->encrypt(Bytes(118, 'a')));
    auto empty = encryptor->encrypt(Bytes{});
    ASSERT_TRUE(empty);
    EXPECT_EQ(decrypt(identity, *empty), "");
}

TEST(RsaEncryptorTest, RefusesWhatIsNotAnRsaCertificate) {
    EXPECT_FALSE(RSAEncryptor::fromCertificate(Bytes{}));
    EXPECT_FALSE(RSAEncryptor::fromCertificate(platform::bytesFromString("-----BEGIN CERTIFICATE-----")));
    Identity rsa = selfSigned(EVP_RSA_gen(1024));
    Bytes truncated(rsa.der.begin(), rsa.der.begin() + static_cast<long>(rsa.der.size() / 2));
    EXPECT_FALSE(RSAEncryptor::fromCertificate(truncated));
    // The elliptic-curve certificate is well formed and its public key info can be read below, so
    // the refusal comes from the kind of key.
    Identity ec = selfSigned(EVP_EC_gen("P-256"));
    EXPECT_FALSE(RSAEncryptor::fromCertificate(ec.der));
    EXPECT_TRUE(platform::certificatePublicKeyInfo(ec.der));
}

TEST(RsaEncryptorTest, KeysCompareByTheirPublicKey) {
    Identity one = selfSigned(EVP_RSA_gen(1024));
    Identity two = selfSigned(EVP_RSA_gen(1024));
    EXPECT_TRUE(*RSAEncryptor::fromCertificate(one.der) == *RSAEncryptor::fromCertificate(one.der));
    EXPECT_FALSE(*RSAEncryptor::fromCertificate(one.der) == *RSAEncryptor::fromCertificate(two.der));
}
