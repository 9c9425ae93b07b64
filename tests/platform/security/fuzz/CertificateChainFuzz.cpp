// Reads arbitrary bytes as the certificate chain an update server presents (each certificate
// as a two-byte big-endian length and its DER), and evaluates it as the update check does:
// against the update authority only, for the host "localhost". Nothing is trusted without a
// certificate to evaluate and the authority to lead to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ByteCursor.h"
#include "platform/security/Certificate.h"
#include "platform/security/Trust.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto authority = [] {
        const auto der = platform::Bundle::main().dataForResource("update_test_authority", "der");
        return der ? platform::Certificate::createWithData(*der) : nullptr;
    }();
    platform::ByteCursor in(std::span<const uint8_t>(data, size));
    std::vector<std::shared_ptr<platform::Certificate>> chain;
    while (const auto length = in.u16be()) {
        const auto der = in.bytes(*length);
        if (!der) break;
        if (auto certificate = platform::Certificate::createWithData(*der)) chain.push_back(certificate);
    }
    platform::Trust trust(chain, std::string("localhost"));
    if (authority) trust.setAnchorCertificates({authority});
    trust.setAnchorCertificatesOnly(true);
    const auto result = trust.evaluate();
    if (result == platform::Trust::Result::Proceed && (chain.empty() || !authority)) std::abort();
    return 0;
}
