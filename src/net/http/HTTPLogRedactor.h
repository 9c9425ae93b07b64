#pragma once
// Makes member-system requests and answers fit for the HTTP log: card numbers masked,
// passwords, signatures, expiry dates, tracks and PIN blocks left out.
#include <string>

#include "platform/foundation/Json.h"

namespace pos {

class HTTPLogRedactor {
public:
    // The value with every member whose key names a secret removed and every run of 13 to
    // 19 digits in a text masked to its first 6 and last 4 digits.
    static platform::Json redacted(const platform::Json& value);
    // The text with every run of 13 to 19 digits masked as above.
    static std::string maskedCardNumbers(const std::string& text);

private:
    static bool isSecretKey(const std::string& key);
};

}  // namespace pos
