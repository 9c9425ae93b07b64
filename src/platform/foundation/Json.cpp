#include "platform/foundation/Json.h"

namespace platform {

std::optional<Json> parseJson(std::string_view text) {
    // The parser takes a NUL byte for the end of the input and would accept "{}\0junk";
    // a NUL can never stand in JSON text, so such text is refused outright.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    try {
        Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        // Only resource exhaustion can get here; callers treat it as unreadable text.
        return std::nullopt;
    }
}

std::string dumpJson(const Json& value, int indent) {
    return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

}  // namespace platform
