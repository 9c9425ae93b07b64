/*
 * Builds keys and X.509 certificates in memory with OpenSSL, and decrypts RSA blocks with the keys
 * so made. Each identity comes from one path: a fresh key is wrapped for shared ownership, a
 * certificate is filled in and signed by the issuer's key or its own, and the DER bytes are taken
 * from the signed result. To make a chain, create the CA first and pass it as the issuer of the
 * next identity.
 */
#include "TestCertificates.h"

#include <stdexcept>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testsupport {

namespace {

std::shared_ptr<EVP_PKEY> wrap(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names issuer and subject for extension values that refer to them; when
    // self-signed, both are the same certificate.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension) throw std::runtime_error("extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

TestIdentity certify(std::shared_ptr<EVP_PKEY> key, const std::string& commonName, const TestIdentity* issuer, bool isCA) {
    // Shared by all certificates of the process, so each gets its own serial number: 1001, then
    // 1002.
    static long serial = 1000;
    X509* cert = X509_new();
    // The field counts from zero, so 2 means version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    // Backdated by an hour, so the certificate is already valid for a peer whose clock runs
    // slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
    X509_set_pubkey(cert, key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // The issuer name is copied from this certificate's subject, so for a self-signed one the
    // subject must already be filled in.
    X509* issuerCert = issuer ? issuer->certificate.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    if (isCA) {
        addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, issuerCert, NID_basic_constraints, "CA:FALSE");
        addExtension(cert, issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // The signature covers the fields and extensions set above; a change made after it would
    // invalidate the certificate.
    X509_sign(cert, issuer ? issuer->key.get() : key.get(), EVP_sha256());
    TestIdentity identity;
    identity.key = std::move(key);
    identity.certificate = std::shared_ptr<X509>(cert, X509_free);
    int length = i2d_X509(cert, nullptr);
    identity.der.resize(static_cast<size_t>(length));
    // i2d_X509 moves the pointer it is given past the bytes written, so it gets a copy and not the
    // buffer's own pointer.
    unsigned char* cursor = identity.der.data();
    i2d_X509(cert, &cursor);
    return identity;
}

}  // namespace

TestIdentity makeIdentity(const std::string& commonName, const TestIdentity* issuer, bool isCA) {
    return certify(wrap(EVP_EC_gen("P-256")), commonName, issuer, isCA);
}

TestIdentity makeRsaIdentity(const std::string& commonName, int bits) {
    return certify(wrap(EVP_RSA_gen(static_cast<unsigned>(bits))), commonName, nullptr, false);
}

std::string rsaDecrypt(const TestIdentity& identity, const platform::Bytes& block) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(identity.key.get(), nullptr);
    std::string plain;
    size_t length = 0;
    // With a null output the first decrypt call only reports the largest possible length; the
    // second stores the real one, and the string is cut to it.
    if (EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_decrypt(ctx, nullptr, &length, block.data(), block.size()) == 1) {
        plain.resize(length);
        if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain.data()), &length, block.data(), block.size()) == 1) {
            plain.resize(length);
        } else {
            plain = "<decrypt failed>";
        }
    }
    EVP_PKEY_CTX_free(ctx);
    return plain;
}

}  // namespace testsupport
