#pragma once
// Case changes for codes, keys and column names: ASCII letters only, every other byte (UTF-8
// included) is kept as it is.
#include <string>
#include <string_view>

namespace platform {

inline std::string asciiUppercased(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

inline std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace platform
