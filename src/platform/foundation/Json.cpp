#include "platform/foundation/Json.h"

namespace platform {

namespace {

// Builds the value as the library's own reader does, but stops the parse at the first array
// or object that would open past kJsonMaxDepth.
class DepthBoundedBuilder {
public:
    explicit DepthBoundedBuilder(Json& root) : dom_(root, /*allow_exceptions_=*/false) {}

    bool tooDeep() const { return tooDeep_; }

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return dom_.number_float(value, text); }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool start_object(std::size_t length) { return open() && dom_.start_object(length); }
    bool end_object() { return close() && dom_.end_object(); }
    bool start_array(std::size_t length) { return open() && dom_.start_array(length); }
    bool end_array() { return close() && dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& failure) {
        return dom_.parse_error(position, token, failure);
    }

private:
    bool open() {
        if (++depth_ <= kJsonMaxDepth) return true;
        tooDeep_ = true;
        return false;
    }
    bool close() {
        --depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

std::optional<Json> refuse(JsonParseFailure why, JsonParseFailure* failure) {
    if (failure) *failure = why;
    return std::nullopt;
}

}  // namespace

std::optional<Json> parseJson(std::string_view text, JsonParseFailure* failure) {
    // The parser takes a NUL byte for the end of the input and would accept "{}\0junk";
    // a NUL can never stand in JSON text, so such text is refused outright.
    if (text.find('\0') != std::string_view::npos) return refuse(JsonParseFailure::NotJson, failure);
    try {
        Json value;
        DepthBoundedBuilder builder(value);
        if (Json::sax_parse(text.begin(), text.end(), &builder)) return value;
        return refuse(builder.tooDeep() ? JsonParseFailure::TooDeep : JsonParseFailure::NotJson, failure);
    } catch (const std::exception&) {
        // Only resource exhaustion can get here; callers treat it as unreadable text.
        return refuse(JsonParseFailure::NotJson, failure);
    }
}

std::string dumpJson(const Json& value, int indent) {
    return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

}  // namespace platform
