#include "app/PasswordRules.h"

#include "net/http/DRSA.h"

namespace pos {

bool PasswordRules::isBlank(const std::string& password) {
    return password.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Without a key nothing can be sent anyway: the exchange itself says so.
bool PasswordRules::isTooLong(const std::string& password) {
    const size_t limit = maxBytes();
    return limit > 0 && password.size() > limit;
}

size_t PasswordRules::maxBytes() {
    static const size_t limit = [] {
        const auto key = DRSA::create();
        return key ? key->maxPlainLen() : 0;
    }();
    return limit;
}

}  // namespace pos
