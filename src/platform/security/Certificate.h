#pragma once
// An X.509 certificate made from its DER bytes (or PEM text), as trust evaluation and TLS use it.
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

typedef struct x509_st X509;

namespace platform {

class Certificate {
public:
    // Absent when the bytes are not one well-formed DER certificate (nothing may follow it).
    static std::shared_ptr<Certificate> createWithData(const Bytes& der);
    // The first certificate of a PEM text; absent when there is none.
    static std::shared_ptr<Certificate> createWithPEM(const std::string& pem);
    // Takes one reference of the given certificate.
    static std::shared_ptr<Certificate> wrap(X509* x509);

    ~Certificate();
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    Bytes data() const;                  // DER form
    std::string subjectSummary() const;  // the subject's common name, else the whole subject
    X509* x509() const { return x509_; }
    bool operator==(const Certificate& other) const;

    // The instants the certificate is valid from and until, both included.
    struct Validity {
        std::time_t notBefore;
        std::time_t notAfter;
    };
    // Absent when either date cannot be read.
    std::optional<Validity> validity() const;

private:
    explicit Certificate(X509* x509) : x509_(x509) {}
    X509* x509_;
};

}  // namespace platform
