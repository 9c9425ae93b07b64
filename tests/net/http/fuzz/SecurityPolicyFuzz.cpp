// fuzz-replay-inputs: 200
// Reads arbitrary bytes as the certificate chain a server presents (each certificate as a
// two-byte big-endian length and its DER, after one byte of policy settings: pinning mode,
// invalid certificates allowed, chain and domain name validated) and evaluates it for the host
// "localhost" under a policy pinned to the application's certificates. A chain is only ever
// trusted with a pinned certificate or key in it when pinning is on, and with its leaf naming
// the host when the domain name is validated.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/http/HXSecurityPolicy.h"
#include "platform/foundation/ByteCursor.h"
#include "platform/security/RSAEncryptor.h"

namespace {

const char* const kHost = "localhost";

bool anyPinned(const pos::HXSecurityPolicy& policy, const std::vector<platform::Bytes>& chain) {
    const auto& certificates = *policy.pinnedCertificates();
    const auto& keys = *policy.pinnedPublicKeys();
    return std::any_of(chain.begin(), chain.end(), [&](const platform::Bytes& der) {
        if (std::find(certificates.begin(), certificates.end(), der) != certificates.end()) return true;
        const auto key = platform::certificatePublicKeyInfo(der);
        return key && std::find(keys.begin(), keys.end(), *key) != keys.end();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t settings = data[0];
    auto policy = pos::HXSecurityPolicy::policyWithPinningMode(settings % 3);
    policy->allowInvalidCertificates = (settings & 0x04) != 0;
    policy->validatesCertificateChain = (settings & 0x08) != 0;
    policy->validatesDomainName = (settings & 0x10) != 0;

    platform::ByteCursor in(std::span<const uint8_t>(data + 1, size - 1));
    std::vector<platform::Bytes> chain;
    while (const auto length = in.u16be()) {
        auto der = in.bytes(*length);
        if (!der) break;
        chain.push_back(std::move(*der));
    }
    const platform::URLServerTrust trust(chain, kHost);
    if (!policy->evaluateServerTrust(trust, std::string(kHost))) return 0;
    if (policy->SSLPinningMode == pos::HXSecurityPolicy::PinningModeNone) return 0;
    if (chain.empty() || !anyPinned(*policy, chain)) std::abort();
    if (!policy->validatesDomainName) return 0;
    const auto summary = platform::URLServerTrust::subjectSummary(chain.front());
    if (!summary || !pos::HXSecurityPolicy::subjectMatchesHost(*summary, kHost)) std::abort();
    return 0;
}
