/*
 * Checks a certificate chain for use by a TLS server, applying the caller's anchors, host name and
 * relaxations. Each call of evaluate builds a new OpenSSL store and context, and OpenSSL calls
 * back into forgive for the problems it meets; forgives then decides from the relaxation flags
 * whether to go on. The outcome is a Result, with failureReason_ explaining anything but Proceed.
 */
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

// Also switches to anchors only, so setAnchorCertificatesOnly(false) must be called after this to
// keep the system's certificates in play.
void Trust::setAnchorCertificates(std::vector<std::shared_ptr<Certificate>> anchors) {
    anchors_ = std::move(anchors);
    anchorsOnly_ = true;
}

// Called by the chain evaluation for each error it finds: a relaxation the caller asked for
// lets the evaluation go on, anything else (a name mismatch above all) stops it.
int Trust::forgive(int ok, X509_STORE_CTX* context) {
    // The callback may also run for steps that passed; those go through unchanged.
    if (ok) return ok;
    auto* self = static_cast<const Trust*>(X509_STORE_CTX_get_app_data(context));
    return self && self->forgives(X509_STORE_CTX_get_error(context), X509_STORE_CTX_get_error_depth(context)) ? 1 : 0;
}

bool Trust::forgives(int error, int depth) const {
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return allowsAnyRoot_;
    // Depth 0 is the leaf: with only allowsExpiredRoots_ set, an expired certificate at depth 1 is
    // forgiven, but one at depth 0 stops the evaluation.
    case X509_V_ERR_CERT_HAS_EXPIRED: return allowsExpiredCertificates_ || (depth > 0 && allowsExpiredRoots_);
    default: return false;
    }
}

Trust::Result Trust::evaluate() {
    failureReason_.clear();
    if (chain_.empty() || !chain_.front()) {
        failureReason_ = "no certificate to evaluate";
        return Result::Invalid;
    }
    X509_STORE* store = makeStore(anchors_, anchorsOnly_);
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    // The stack only borrows the certificates: chain_ keeps them alive, and sk_X509_free releases
    // the stack alone.
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    // Stays fatal unless verification runs, which sets either Proceed or RecoverableTrustFailure.
    Result result = Result::FatalTrustFailure;
    if (store && context && untrusted) {
        for (size_t i = 1; i < chain_.size(); ++i)
            if (chain_[i]) sk_X509_push(untrusted, chain_[i]->x509());
        if (X509_STORE_CTX_init(context, store, chain_.front()->x509(), untrusted) == 1) {
            // X509_STORE_CTX_init resets the context's parameters, application data and callback,
            // so the settings below must come after it.
            X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
            // A trusted anchor may be the leaf or an intermediate, not only a root.
            X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
            X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
            X509_STORE_CTX_set_app_data(context, this);
            X509_STORE_CTX_set_verify_cb(context, &Trust::forgive);
            if (hostName_ && !hostName_->empty()) {
                // An address is matched against the certificate's IP entries and a name against
                // its DNS names, so the two need different calls.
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
