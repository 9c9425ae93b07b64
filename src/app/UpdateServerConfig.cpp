/*
 * Builds the update server's address, host and authority from the settings and checks links
 * against that host. Failures are not reported but leave a field empty.
 */
#include "app/UpdateServerConfig.h"

#include "app/AppDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/URL.h"

namespace pos {

namespace {

constexpr const char* kTestAuthority = "update_test_authority";

}  // namespace

UpdateServerConfig UpdateServerConfig::fromSettings(const AppSettings& settings) {
    UpdateServerConfig config;
    config.documentURL = settings.updateServerURL;
    // The host comes from the document's own address. If that cannot be parsed the host stays
    // empty, and trusts() then refuses every link.
    if (auto url = platform::URL::parse(settings.updateServerURL)) config.trustedHost = url->host();
    if (settings.updateAuthority.empty()) {
        config.authority = platform::Bundle::main().dataForResource(kTestAuthority, "der").value_or(platform::Bytes{});
    } else {
        config.authority = platform::readFileBytes(settings.updateAuthority).value_or(platform::Bytes{});
    }
    return config;
}

UpdateServerConfig UpdateServerConfig::current() { return fromSettings(AppDelegate::currentSettings()); }

bool UpdateServerConfig::trusts(const std::string& link) const {
    auto url = platform::URL::parse(link);
    // The host must match exactly, so a subdomain of the trusted host is refused.
    return url && url->scheme() == "https" && !trustedHost.empty() && url->host() == trustedHost;
}

}  // namespace pos
