#pragma once
// What the member system keeps of a changed password: a salted PBKDF2-HMAC-SHA256 digest as
// text ("salt$digest", hexadecimal), never the password itself.
#include <optional>
#include <string>

namespace sim {

class PasswordDigest {
public:
    // The digest of the password under a new random salt; nullopt when no salt could be drawn.
    static std::optional<std::string> of(const std::string& password);
    // True when the password gives the kept digest.
    static bool matches(const std::string& kept, const std::string& password);
};

}  // namespace sim
