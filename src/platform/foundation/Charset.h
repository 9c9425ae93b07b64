#pragma once
// Text in any character set ICU knows, named by any of its aliases (IANA, MIME, Windows, Java).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class Charset {
public:
    // ICU's own name of the converter a character-set name stands for, the same for every
    // alias of one set; none when ICU knows no set of that name.
    static std::optional<std::string> converterName(std::string_view charset);
    // The bytes as UTF-8 text; none for an unknown set, or bytes that are not text in it
    // (nothing is replaced).
    static std::optional<std::string> decode(std::span<const uint8_t> bytes, std::string_view charset);
};

}  // namespace platform
