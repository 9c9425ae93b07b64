#pragma once
// The server's certificate chain as presented in a TLS handshake, with the platform's own
// evaluation (system roots plus installed anchors, host name checked).
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace platform {

class URLServerTrust {
public:
    URLServerTrust(std::vector<Bytes> chain, std::string host) : chain_(std::move(chain)), host_(std::move(host)) {}

    // DER certificates, leaf first.
    const std::vector<Bytes>& certificateChain() const { return chain_; }
    const std::string& host() const { return host_; }

    // True when the chain leads to a trusted root and the leaf names the host.
    bool evaluate() const;

    // The certificate's subject summary: its common name, else its first DNS name.
    static std::optional<std::string> subjectSummary(const Bytes& der);

    // Installs a root certificate the platform trusts from now on, as a device owner does.
    static bool installTrustedAnchor(const Bytes& der);

private:
    std::vector<Bytes> chain_;
    std::string host_;
};

}  // namespace platform
