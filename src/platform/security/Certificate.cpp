/*
 * Builds certificates from DER bytes, PEM text or an existing X509, and reads their encoding,
 * subject and dates back out. Every factory hands its object exactly one OpenSSL reference, which
 * the destructor releases. A failed factory returns a null pointer, so the other methods can rely
 * on x509_ being set.
 */
#include "platform/security/Certificate.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace platform {

namespace {

std::optional<std::time_t> instantOf(const ASN1_TIME* time) {
    std::tm parts{};
    // A null time must be caught here, because ASN1_TIME_to_tm would convert the current time
    // instead.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
    // The fields are in UTC, hence timegm; mktime would shift them by the local zone.
    return timegm(&parts);
}

}  // namespace

std::shared_ptr<Certificate> Certificate::createWithData(const Bytes& der) {
    if (der.empty()) return nullptr;
    const unsigned char* cursor = der.data();
    X509* x509 = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (!x509) return nullptr;
    if (cursor != der.data() + der.size()) {  // trailing bytes: not one certificate
        X509_free(x509);
        return nullptr;
    }
    return std::shared_ptr<Certificate>(new Certificate(x509));
}

std::shared_ptr<Certificate> Certificate::createWithPEM(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return nullptr;
    X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!x509) return nullptr;
    return std::shared_ptr<Certificate>(new Certificate(x509));
}

std::shared_ptr<Certificate> Certificate::wrap(X509* x509) {
    // The extra reference balances the destructor's X509_free, so the caller keeps its own.
    if (!x509 || X509_up_ref(x509) != 1) return nullptr;
    return std::shared_ptr<Certificate>(new Certificate(x509));
}

Certificate::~Certificate() { X509_free(x509_); }

Bytes Certificate::data() const {
    int length = i2d_X509(x509_, nullptr);
    if (length <= 0) return {};
    Bytes der(static_cast<size_t>(length));
    // The first call only measured; the second writes and moves the pointer it is given, hence a
    // separate cursor.
    unsigned char* cursor = der.data();
    i2d_X509(x509_, &cursor);
    return der;
}

std::string Certificate::subjectSummary() const {
    X509_NAME* name = X509_get_subject_name(x509_);
    char buffer[256] = {0};
    // A missing or empty common name falls through to the one-line subject; a longer name is cut
    // to 255 characters.
    if (X509_NAME_get_text_by_NID(name, NID_commonName, buffer, sizeof buffer) > 0) return buffer;
    char* line = X509_NAME_oneline(name, nullptr, 0);
    std::string text = line ? line : "";
    OPENSSL_free(line);
    return text;
}

bool Certificate::operator==(const Certificate& other) const { return X509_cmp(x509_, other.x509_) == 0; }

std::optional<Certificate::Validity> Certificate::validity() const {
    const auto from = instantOf(X509_get0_notBefore(x509_));
    const auto until = instantOf(X509_get0_notAfter(x509_));
    if (!from || !until) return std::nullopt;
    return Validity{*from, *until};
}

}  // namespace platform
