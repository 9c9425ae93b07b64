#pragma once
// JSON values (nlohmann-json) with parsing and printing that never throw.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

using Json = nlohmann::json;

// std::nullopt for text that is not one complete JSON value.
std::optional<Json> parseJson(std::string_view text);
// Compact text; invalid UTF-8 in strings is replaced, never thrown.
std::string dumpJson(const Json& value, int indent = -1);

}  // namespace platform
