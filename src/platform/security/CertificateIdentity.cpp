/*
 * Loads a certificate and a private key from two PEM files and builds an identity only when the
 * two belong together.
 */
#include "platform/security/CertificateIdentity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

namespace platform {

namespace {

// A file that cannot be opened gives empty text, in which the PEM readers then find nothing, so
// the identity comes out null.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

EVP_PKEY* readKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return nullptr;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

}  // namespace

std::shared_ptr<CertificateIdentity> CertificateIdentity::fromPEMFiles(const std::filesystem::path& certificatePEM,
                                                                       const std::filesystem::path& keyPEM) {
    auto certificate = Certificate::createWithPEM(readText(certificatePEM));
    if (!certificate) return nullptr;
    EVP_PKEY* key = readKey(readText(keyPEM));
    if (!key) return nullptr;
    // Compares the certificate's public key with the public part of the private key; on a mismatch
    // no object owns the key yet, so it is freed here.
    if (X509_check_private_key(certificate->x509(), key) != 1) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::shared_ptr<CertificateIdentity>(new CertificateIdentity(std::move(certificate), key));
}

CertificateIdentity::~CertificateIdentity() { EVP_PKEY_free(key_); }

}  // namespace platform
