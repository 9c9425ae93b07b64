/*
 * Evaluates the certificate chain of a server in stages: the platform's own evaluation, then a
 * comparison with pinned certificates or public keys, and last a match of the first certificate's
 * subject summary with the host. Pinned certificates and pinned keys are replaced together, so
 * both pinning modes draw on one source. A policy built with a pinning mode starts from the
 * certificates bundled with the application, which the process loads on first use and then shares.
 * A failure at a later stage cannot be made good by an earlier one.
 */
#include "net/http/HXSecurityPolicy.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/foundation/Bundle.h"
#include "platform/security/RSAEncryptor.h"

namespace pos {

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Splits at each dot and keeps empty labels: "a..b" gives "a", "" and "b", and an empty name gives
// one empty label. A trailing dot therefore adds a label and changes the count that the host match
// compares.
std::vector<std::string> labels(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

std::optional<platform::Bytes> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    platform::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes;
}

}  // namespace

std::shared_ptr<HXSecurityPolicy> HXSecurityPolicy::defaultPolicy() { return std::make_shared<HXSecurityPolicy>(); }

std::shared_ptr<HXSecurityPolicy> HXSecurityPolicy::policyWithPinningMode(unsigned long mode) {
    auto policy = std::make_shared<HXSecurityPolicy>();
    policy->SSLPinningMode = mode;
    // The default policy leaves the host check off; a policy with a pinning mode starts with it
    // on.
    policy->validatesDomainName = true;
    policy->setPinnedCertificates(defaultPinnedCertificates());
    return policy;
}

const std::vector<platform::Bytes>& HXSecurityPolicy::defaultPinnedCertificates() {
    // The static initialiser runs once even when several threads ask at the same moment; the
    // others wait for it, and the returned reference stays valid.
    static const std::vector<platform::Bytes> certificates = [] {
        std::vector<platform::Bytes> found;
        std::set<std::string> seen;
        for (const auto& dir : platform::Bundle::main().resourceDirectories()) {
            std::error_code code;
            std::vector<std::filesystem::path> files;
            // With the error code passed in, a directory that cannot be opened gives an empty loop
            // instead of an exception.
            for (const auto& entry : std::filesystem::directory_iterator(dir, code)) {
                if (entry.is_regular_file() && entry.path().extension() == ".cer") files.push_back(entry.path());
            }
            // Directory order is unspecified, so sorting keeps the result the same from run to
            // run.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                // A file name already met in an earlier resource directory hides the same name in
                // a later one.
                if (!seen.insert(file.filename().string()).second) continue;
                // A file that cannot be read is skipped rather than pinned as nothing.
                if (auto bytes = readFile(file); bytes && !bytes->empty()) found.push_back(std::move(*bytes));
            }
        }
        return found;
    }();
    return certificates;
}

void HXSecurityPolicy::setPinnedCertificates(std::optional<std::vector<platform::Bytes>> certificates) {
    pinnedCertificates_ = std::move(certificates);
    // Without certificates the keys go too, so the two lists never describe different sets.
    if (!pinnedCertificates_) {
        pinnedPublicKeys_.reset();
        return;
    }
    std::vector<platform::Bytes> keys;
    for (const auto& certificate : *pinnedCertificates_) {
        if (auto key = platform::certificatePublicKeyInfo(certificate)) keys.push_back(std::move(*key));
    }
    pinnedPublicKeys_ = std::move(keys);
}

bool HXSecurityPolicy::pinningSucceeds(const std::vector<platform::Bytes>& chain) const {
    // The front() and resize(1) below need at least one certificate.
    if (chain.empty()) return false;
    if (SSLPinningMode == PinningModeCertificate) {
        const auto& pinned = pinnedCertificates_ ? *pinnedCertificates_ : std::vector<platform::Bytes>{};
        // Compares the whole encoded certificate, so a renewed certificate with an unchanged key
        // no longer matches in this mode, though it does by public key.
        auto isPinned = [&pinned](const platform::Bytes& der) { return std::find(pinned.begin(), pinned.end(), der) != pinned.end(); };
        if (!validatesCertificateChain) return isPinned(chain.front());
        // With chain validation on, each certificate of the chain has to be pinned: a chain of
        // three with two pinned ones is refused.
        size_t count = static_cast<size_t>(std::count_if(chain.begin(), chain.end(), isPinned));
        return count > 0 && count == chain.size();
    }
    if (SSLPinningMode == PinningModePublicKey) {
        std::vector<platform::Bytes> chainKeys;
        for (const auto& der : chain) {
            // A certificate whose key cannot be read fails the evaluation.
            auto key = platform::certificatePublicKeyInfo(der);
            if (!key) return false;
            chainKeys.push_back(std::move(*key));
        }
        // Keeps the key of the first certificate, the one whose subject is later compared with the
        // host.
        if (!validatesCertificateChain) chainKeys.resize(1);
        const auto& pinned = pinnedPublicKeys_ ? *pinnedPublicKeys_ : std::vector<platform::Bytes>{};
        size_t matches = 0;
        for (const auto& key : chainKeys) matches += static_cast<size_t>(std::count(pinned.begin(), pinned.end(), key));
        return matches > 0 && (!validatesCertificateChain || matches == chain.size());
    }
    // Evaluation handles the mode without pinning before it calls this method, so a mode number
    // outside the enumeration ends here and is refused.
    return false;
}

bool HXSecurityPolicy::evaluateServerTrust(const platform::URLServerTrust& trust, const std::optional<std::string>& domain) const {
    if (SSLPinningMode == PinningModeNone && allowInvalidCertificates) return true;
    // With a pinning mode set, a tolerated failure here still leaves the pins to be matched below.
    if (!trust.evaluate() && !allowInvalidCertificates) return false;
    const auto& chain = trust.certificateChain();
    if (SSLPinningMode == PinningModeNone) return true;
    if (!pinningSucceeds(chain)) return false;
    if (!domain || !validatesDomainName) return true;
    // The chain has a first element here, since pinningSucceeds refuses an empty one.
    auto summary = platform::URLServerTrust::subjectSummary(chain.front());
    if (!summary) return false;
    return subjectMatchesHost(*summary, *domain);
}

// Compares label by label: "*.example.com" names "api.example.com", but neither "example.com"
// (three labels against two) nor "a.b.example.com" (three against four).
bool HXSecurityPolicy::subjectMatchesHost(const std::string& summaryText, const std::string& hostText) {
    std::string summary = lower(summaryText);
    std::string host = lower(hostText);
    if (summary == host) return true;
    auto summaryLabels = labels(summary);
    auto hostLabels = labels(host);
    if (summaryLabels.size() != hostLabels.size()) return false;
    // An address is no host name: a wildcard never stands for a part of it.
    bool address = host.find(':') != std::string::npos ||
                   std::all_of(hostLabels.begin(), hostLabels.end(), [](const std::string& label) {
                       return !label.empty() && label.find_first_not_of("0123456789") == std::string::npos;
                   });
    for (size_t i = 0; i < summaryLabels.size(); ++i) {
        // Only the certificate may carry a wildcard, and only as its whole left-most label
        // standing for one non-empty host label.
        bool wildcard = !address && i == 0 && summaryLabels[i] == "*" && !hostLabels[i].empty() && hostLabels[i] != "*";
        if (!wildcard && summaryLabels[i] != hostLabels[i]) return false;
    }
    return true;
}

}  // namespace pos
