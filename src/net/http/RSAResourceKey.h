#pragma once
// Loads the RSA public key of a DER certificate kept among the application's resources.
#include <optional>
#include <string>

#include "platform/security/RSAEncryptor.h"

namespace pos {

// Looks the resource up by name and type "der". Logs why when it fails:
// missingLog when the resource is absent, then the reading and certificate failures.
std::optional<platform::RSAEncryptor> loadRSAKeyFromResource(const std::string& name, const std::string& missingLog);

}  // namespace pos
