/*
 * Parses hex text into bytes two digits at a time and formats bytes back into text that hex
 * accepts.
 */
#include "Hex.h"

#include <cstdio>
#include <stdexcept>

namespace commandtest {

platform::Bytes hex(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    // Blanks may fall anywhere, only the digit total counts: "F F0 0" gives FF 00, "FFF" throws.
    if (digits.size() % 2) throw std::invalid_argument("odd hex text");
    platform::Bytes bytes;
    for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string hexOf(const platform::Bytes& bytes) {
    std::string text;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

}  // namespace commandtest
