#pragma once
// What a password must be before it is sent to the member system: something other than blanks,
// and short enough to go in the one encrypted block each password travels in.
#include <cstddef>
#include <string>

namespace pos {

class PasswordRules {
public:
    static constexpr const char* kTooLong = "密码过长,请重新输入!";

    // Empty, or blanks alone.
    static bool isBlank(const std::string& password);
    // Longer than the member system's key can carry (bytes of UTF-8).
    static bool isTooLong(const std::string& password);
    // The most bytes one encrypted block carries; 0 when the key cannot be read.
    static size_t maxBytes();
};

}  // namespace pos
