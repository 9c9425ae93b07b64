#pragma once
// Hexadecimal digit reading and writing shared by the byte-string helpers.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pos::hexdigits {

inline constexpr const char* kLower = "0123456789abcdef";
inline constexpr const char* kUpper = "0123456789ABCDEF";

inline std::string encode(const uint8_t* bytes, size_t count, const char* digits) {
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

// The value of a hexadecimal digit of either case, or -1.
inline int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A pair of characters read as a number scanner reads it: a leading blank is skipped and
// reading stops at the first character that is no digit; no digit at all gives 0.
inline uint8_t pairValue(char first, char second) {
    if (first == ' ' || first == '\t' || first == '\n' || first == '\r') {
        int low = digitValue(second);
        return static_cast<uint8_t>(low < 0 ? 0 : low);
    }
    int high = digitValue(first);
    if (high < 0) return 0;
    int low = digitValue(second);
    return static_cast<uint8_t>(low < 0 ? high : high * 16 + low);
}

}  // namespace pos::hexdigits
