#include "net/http/HTTPLogRedactor.h"

#include <algorithm>
#include <cctype>

namespace pos {

namespace {

constexpr size_t kShortestCardNumber = 13;
constexpr size_t kLongestCardNumber = 19;

std::string lowerCase(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool HTTPLogRedactor::isSecretKey(const std::string& key) {
    static const char* const parts[] = {"password", "pwd", "sign", "expr", "expir", "track", "pinblock", "cvn", "cvv"};
    std::string lower = lowerCase(key);
    if (lower == "pin") return true;
    return std::any_of(std::begin(parts), std::end(parts),
                       [&lower](const char* part) { return lower.find(part) != std::string::npos; });
}

// Any long digit run is masked, not only the members known to carry card numbers: an
// answer may carry a card number under a name nobody listed, and a masked merchant code
// or date-time in a debugging log costs little.
std::string HTTPLogRedactor::maskedCardNumbers(const std::string& text) {
    std::string out = text;
    size_t at = 0;
    while (at < out.size()) {
        if (!isDigit(out[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < out.size() && isDigit(out[end])) ++end;
        size_t length = end - at;
        if (length >= kShortestCardNumber && length <= kLongestCardNumber) {
            std::fill(out.begin() + static_cast<long>(at + 6), out.begin() + static_cast<long>(end - 4), '*');
        } else if (length > kLongestCardNumber) {
            std::fill(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(end), '*');
        }
        at = end;
    }
    return out;
}

platform::Json HTTPLogRedactor::redacted(const platform::Json& value) {
    if (value.is_object()) {
        platform::Json out = platform::Json::object();
        for (const auto& [key, member] : value.items()) {
            if (!isSecretKey(key)) out[key] = redacted(member);
        }
        return out;
    }
    if (value.is_array()) {
        platform::Json out = platform::Json::array();
        for (const auto& element : value) out.push_back(redacted(element));
        return out;
    }
    if (value.is_string()) return maskedCardNumbers(value.get<std::string>());
    if (value.is_number_integer()) {
        // A card number sent as a JSON number is masked like one sent as text.
        std::string digits = value.dump();
        std::string masked = maskedCardNumbers(digits);
        if (masked != digits) return masked;
    }
    return value;
}

}  // namespace pos
