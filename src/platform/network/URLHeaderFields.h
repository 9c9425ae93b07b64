#pragma once
// HTTP header fields: a map whose names compare without regard to letter case.
#include <map>
#include <optional>
#include <string>

namespace platform {

struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

using URLHeaderFields = std::map<std::string, std::string, HeaderNameLess>;

inline std::optional<std::string> headerValue(const URLHeaderFields& fields, const std::string& name) {
    auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    return found->second;
}

}  // namespace platform
