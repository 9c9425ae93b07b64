/*
 * Parses DER certificates with OpenSSL and verifies a presented chain against one store of roots
 * shared by the process. The store is built on first use, and an installed anchor joins it, so it
 * counts in later evaluations. A parsed certificate belongs to whoever called the parsing helper
 * and is freed there.
 */
#include "platform/network/URLServerTrust.h"

#include <mutex>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace platform {

namespace {

// Returns null for empty or undecodable bytes. d2i_X509 moves the pointer it is given past what it
// read, so it gets a local cursor.
X509* readCertificate(const Bytes& der) {
    if (der.empty()) return nullptr;
    const unsigned char* cursor = der.data();
    return d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
}

// The system's roots, loaded once and shared; anchors installed later join it.
X509_STORE* platformStore() {
    static X509_STORE* store = [] {
        X509_STORE* created = X509_STORE_new();
        X509_STORE_set_default_paths(created);
        return created;
    }();
    return store;
}

}  // namespace

bool URLServerTrust::installTrustedAnchor(const Bytes& der) {
    X509* cert = readCertificate(der);
    if (!cert) return false;
    int added = X509_STORE_add_cert(platformStore(), cert);
    // The store took its own reference, so this one is released whether or not adding worked.
    X509_free(cert);
    return added == 1;
}

bool URLServerTrust::evaluate() const {
    if (chain_.empty()) return false;
    X509* leaf = readCertificate(chain_.front());
    if (!leaf) return false;
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (size_t i = 1; i < chain_.size(); ++i) {
        // These certificates only help to build a path and give no trust themselves. One that does
        // not parse is skipped; the chain can still verify if it was not needed.
        if (X509* cert = readCertificate(chain_[i])) sk_X509_push(untrusted, cert);
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    bool trusted = false;
    if (ctx && X509_STORE_CTX_init(ctx, platformStore(), leaf, untrusted) == 1) {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        if (!host_.empty()) {
            // This call fails for text that is not an IP address, and the host is then matched as
            // a DNS name.
            if (X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) != 1) {
                X509_VERIFY_PARAM_set1_host(param, host_.c_str(), host_.size());
            }
        }
        trusted = X509_verify_cert(ctx) == 1;
    }
    // The context borrows the leaf and the stack, so it is freed before them.
    X509_STORE_CTX_free(ctx);
    sk_X509_pop_free(untrusted, X509_free);
    X509_free(leaf);
    return trusted;
}

std::optional<std::string> URLServerTrust::subjectSummary(const Bytes& der) {
    X509* cert = readCertificate(der);
    if (!cert) return std::nullopt;
    std::optional<std::string> summary;
    X509_NAME* subject = X509_get_subject_name(cert);
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
        ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        int length = ASN1_STRING_to_UTF8(&utf8, data);
        // A negative length means the conversion failed, which leaves the DNS names to be tried.
        if (length >= 0) summary = std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
        OPENSSL_free(utf8);
    }
    if (!summary) {
        auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
        for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && !summary; ++i) {
            GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
            if (name->type == GEN_DNS) {
                ASN1_IA5STRING* dns = name->d.dNSName;
                summary = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                      static_cast<size_t>(ASN1_STRING_length(dns)));
            }
        }
        GENERAL_NAMES_free(names);
    }
    X509_free(cert);
    return summary;
}

}  // namespace platform
