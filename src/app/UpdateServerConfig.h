#pragma once
// Where the update document lies and whom its server must prove to be: the document's
// address, the host every update link must name, and the authority (DER) the server's
// certificate must lead to.
#include <string>

#include "app/AppSettings.h"
#include "platform/foundation/Bytes.h"

namespace pos {

struct UpdateServerConfig {
    std::string documentURL;
    std::string trustedHost;
    platform::Bytes authority;

    // From the settings: the authority's file, or the build's test authority when none is named.
    static UpdateServerConfig fromSettings(const AppSettings& settings);
    // From the running application's settings.
    static UpdateServerConfig current();
    // True for an https link on the trusted host.
    bool trusts(const std::string& link) const;
};

}  // namespace pos
