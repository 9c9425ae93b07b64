#pragma once
// Keys and certificates made in memory for the tests: a small CA with a leaf it signed,
// and self-signed leaves, each with its DER bytes and the OpenSSL objects a TLS server needs.
#include <memory>
#include <string>

#include "platform/foundation/Bytes.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace testsupport {

struct TestIdentity {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;
    platform::Bytes der;
};

// A certificate for the common name, with the loopback address and "localhost" as
// alternative names; self-signed when no issuer is given.
TestIdentity makeIdentity(const std::string& commonName, const TestIdentity* issuer = nullptr, bool isCA = false);
// An RSA key of the given size with a self-signed certificate (for encryption tests).
TestIdentity makeRsaIdentity(const std::string& commonName, int bits);

// The PKCS#1 v1.5 decryption of one block with the identity's private key.
std::string rsaDecrypt(const TestIdentity& identity, const platform::Bytes& block);

}  // namespace testsupport
