#pragma once
// JSON values (nlohmann-json) with parsing and printing that never throw.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects a parsed text may have. Values are copied,
// compared, printed and walked recursively, so deeper text is refused while it is read,
// before it can exhaust the stack; no document this system reads nests beyond a handful.
inline constexpr int kJsonMaxDepth = 128;

// Why parseJson refused a text.
enum class JsonParseFailure {
    NotJson,  // not one complete JSON value
    TooDeep,  // arrays and objects nested deeper than kJsonMaxDepth
};

// std::nullopt for text that is not one complete JSON value or nests deeper than
// kJsonMaxDepth; then *failure (when given) says which.
std::optional<Json> parseJson(std::string_view text, JsonParseFailure* failure = nullptr);
// Compact text; invalid UTF-8 in strings is replaced, never thrown.
std::string dumpJson(const Json& value, int indent = -1);

}  // namespace platform
