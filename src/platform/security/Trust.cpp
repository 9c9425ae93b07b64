#include "platform/security/Trust.h"

#include <arpa/inet.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace platform {

namespace {

bool isIPAddress(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

X509_STORE* makeStore(const std::vector<std::shared_ptr<Certificate>>& anchors, bool anchorsOnly) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    for (const auto& anchor : anchors) X509_STORE_add_cert(store, anchor->x509());
    if (!anchorsOnly) X509_STORE_set_default_paths(store);
    return store;
}

}  // namespace

Trust::Trust(std::vector<std::shared_ptr<Certificate>> chain, std::optional<std::string> hostName)
    : chain_(std::move(chain)), hostName_(std::move(hostName)) {}

void Trust::setAnchorCertificates(std::vector<std::shared_ptr<Certificate>> anchors) {
    anchors_ = std::move(anchors);
    anchorsOnly_ = true;
}

Trust::Result Trust::evaluate() {
    failureReason_.clear();
    if (chain_.empty() || !chain_.front()) {
        failureReason_ = "no certificate to evaluate";
        return Result::Invalid;
    }
    X509_STORE* store = makeStore(anchors_, anchorsOnly_);
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    Result result = Result::FatalTrustFailure;
    if (store && context && untrusted) {
        for (size_t i = 1; i < chain_.size(); ++i)
            if (chain_[i]) sk_X509_push(untrusted, chain_[i]->x509());
        if (X509_STORE_CTX_init(context, store, chain_.front()->x509(), untrusted) == 1) {
            X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
            // A trusted anchor may be the leaf or an intermediate, not only a root.
            X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
            X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
            if (hostName_ && !hostName_->empty()) {
                if (isIPAddress(*hostName_)) X509_VERIFY_PARAM_set1_ip_asc(param, hostName_->c_str());
                else X509_VERIFY_PARAM_set1_host(param, hostName_->c_str(), hostName_->size());
            }
            if (X509_verify_cert(context) == 1) {
                result = Result::Proceed;
            } else {
                result = Result::RecoverableTrustFailure;
                failureReason_ = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
            }
        } else {
            failureReason_ = "cannot set up the evaluation";
        }
    } else {
        failureReason_ = "out of memory";
    }
    sk_X509_free(untrusted);
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
    return result;
}

}  // namespace platform
