#include "net/http/HXQueryStringPair.h"

#include <cstdio>

namespace pos {

std::string HXPercentEscape(const std::string& text, const std::string& leaveUnescaped) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                     c == '_' || c == '~' || (c != 0 && leaveUnescaped.find(static_cast<char>(c)) != std::string::npos);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string HXTextForm(const platform::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_number_float()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", value.get<double>());
        return text;
    }
    if (value.is_null()) return "<null>";
    return platform::dumpJson(value);
}

std::string HXQueryStringPair::URLEncodedStringValueWithEncoding(unsigned long) const {
    std::string key = HXPercentEscape(field, "[]");
    if (!value || value->is_null()) return key;
    return key + "=" + HXPercentEscape(HXTextForm(*value), "");
}

std::vector<HXQueryStringPair> HXFlattenedQueryPairs(const std::optional<std::string>& key, const platform::Json& value) {
    std::vector<HXQueryStringPair> pairs;
    auto append = [&pairs](std::vector<HXQueryStringPair> more) {
        pairs.insert(pairs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    if (value.is_object()) {
        // nlohmann keeps object members sorted by key, the order wanted here.
        for (const auto& [name, member] : value.items()) {
            append(HXFlattenedQueryPairs(key ? *key + "[" + name + "]" : name, member));
        }
    } else if (value.is_array()) {
        for (const auto& element : value) append(HXFlattenedQueryPairs((key ? *key : std::string()) + "[]", element));
    } else {
        pairs.emplace_back(key ? *key : std::string(), value);
    }
    return pairs;
}

std::string HXQueryStringFromParameters(const platform::Json& parameters, unsigned long stringEncoding) {
    std::string text;
    bool first = true;
    for (const auto& pair : HXFlattenedQueryPairs(std::nullopt, parameters)) {
        if (!first) text += "&";
        first = false;
        text += pair.URLEncodedStringValueWithEncoding(stringEncoding);
    }
    return text;
}

}  // namespace pos
