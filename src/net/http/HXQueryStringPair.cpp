/*
 * Turns JSON-shaped parameters into a URL-encoded query string. HXFlattenedQueryPairs() unfolds
 * nested objects and arrays into name/value pairs, each pair is percent-escaped in the requested
 * string encoding, and HXQueryStringFromParameters() joins them with "&". The encoding helpers
 * also convert whole texts to and from bytes and give the charset name that goes with an encoding
 * number.
 */
#include "net/http/HXQueryStringPair.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "net/http/HXStringEncoding.h"
#include "platform/foundation/Charset.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

// Escapes byte by byte, leaving ASCII letters, digits, "-", ".", "_", "~" and the given extra
// characters. A space (0x20) becomes %20 from its two half-bytes. A percent sign is escaped as
// well unless listed, so text that is already escaped gets escaped again.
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

namespace {

// Length of the UTF-8 sequence a lead byte starts; 1 for a byte that starts none.
size_t sequenceLength(const std::string& text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A truncated or invalid sequence counts as one byte, so the caller's loop always moves on and
    // stays within the text. A lead byte 0xE4 asks for 3 bytes; with two left, the result is 1.
    if (at + length > text.size() || !platform::TextEncoding::isValidUtf8(std::string_view(text).substr(at, length))) return 1;
    return length;
}

}  // namespace

// Gives nothing when the text has a character the encoding lacks. Numbers without a case of their
// own yield the UTF-8 bytes unchanged, which agrees with the "utf-8" that HXIANACharsetName()
// returns for them.
std::optional<platform::Bytes> HXBytesInEncoding(const std::string& utf8, unsigned long stringEncoding) {
    switch (stringEncoding) {
    case 1:
        for (unsigned char c : utf8) {
            if (c >= 0x80) return std::nullopt;
        }
        return platform::bytesFromString(utf8);
    case 5: {
        if (!platform::TextEncoding::isValidUtf8(utf8)) return std::nullopt;
        platform::Bytes bytes;
        for (char16_t unit : platform::TextEncoding::toUtf16(utf8)) {
            // The first 256 Unicode values equal the Latin-1 bytes: U+00E9 becomes 0xE9, while the
            // euro sign U+20AC is refused. Surrogate halves are above 0xFF, so characters outside
            // the basic plane are refused too.
            if (unit > 0xFF) return std::nullopt;
            bytes.push_back(static_cast<uint8_t>(unit));
        }
        return bytes;
    }
    case 0x80000632:
        if (!platform::TextEncoding::isValidUtf8(utf8)) return std::nullopt;
        return platform::TextEncoding::toGB18030(utf8);
    default: return platform::bytesFromString(utf8);
    }
}

std::string HXIANACharsetName(unsigned long stringEncoding) {
    switch (stringEncoding) {
    case 1: return "us-ascii";
    case 5: return "iso-8859-1";
    case 0x80000632: return "gb18030";
    default: return "utf-8";
    }
}

unsigned long HXStringEncodingForCharset(const std::string& charset) { return HXStringEncoding::forCharset(charset); }

std::optional<std::string> HXTextFromBytes(const platform::Bytes& bytes, unsigned long stringEncoding) {
    if (stringEncoding == HXStringEncoding::kGB18030) return platform::TextEncoding::fromGB18030(bytes);
    if (stringEncoding == HXStringEncoding::kLatin1) return platform::TextEncoding::fromLatin1(bytes);
    // Encodings other than the four handled here go to the general charset decoder. A number with
    // no known charset name falls through and is read as UTF-8.
    if (stringEncoding != HXStringEncoding::kASCII && stringEncoding != HXStringEncoding::kUTF8) {
        if (const auto charset = HXStringEncoding::charsetName(stringEncoding)) return platform::Charset::decode(bytes, *charset);
    }
    std::string text = platform::stringFromBytes(bytes);
    if (stringEncoding == HXStringEncoding::kASCII) {
        bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        return ascii ? std::optional<std::string>(text) : std::nullopt;
    }
    if (!platform::TextEncoding::isValidUtf8(text)) return std::nullopt;
    return text;
}

// Escapes by character instead of by byte, since the bytes depend on the encoding: U+00E9 becomes
// %C3%A9 in UTF-8 and %E9 in Latin-1. One character the encoding lacks makes the whole result
// empty, and the caller chooses the fallback.
std::optional<std::string> HXPercentEscape(const std::string& text, const std::string& leaveUnescaped, unsigned long stringEncoding) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t length = sequenceLength(text, at);
        unsigned char first = static_cast<unsigned char>(text[at]);
        if (first < 0x80) {
            out += HXPercentEscape(text.substr(at, 1), leaveUnescaped);
        } else {
            // Each character is encoded on its own, so no byte of a multi-byte form (which
            // in GB 18030 may look like an ASCII letter or digit) is left unescaped.
            auto bytes = HXBytesInEncoding(text.substr(at, length), stringEncoding);
            if (!bytes) return std::nullopt;
            for (uint8_t byte : *bytes) {
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            }
        }
        at += length;
    }
    return out;
}

std::string HXTextForm(const platform::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_number_float()) {
        char text[64];
        // Fifteen digits keep short decimals short: 0.1 stays "0.1", where seventeen would show
        // 0.10000000000000001. A whole value such as 2.0 becomes "2".
        std::snprintf(text, sizeof text, "%.15g", value.get<double>());
        return text;
    }
    if (value.is_null()) return "<null>";
    return platform::dumpJson(value);
}

std::string HXQueryStringPair::URLEncodedStringValueWithEncoding(unsigned long stringEncoding) const {
    // A text the encoding cannot represent is escaped from its UTF-8 bytes rather than
    // dropped, so the field still reaches the server.
    auto escape = [stringEncoding](const std::string& text, const std::string& leaveUnescaped) {
        auto escaped = HXPercentEscape(text, leaveUnescaped, stringEncoding);
        return escaped ? *escaped : HXPercentEscape(text, leaveUnescaped);
    };
    // Brackets stay readable in the name because they carry the nesting, as in a[b]. In the value
    // they are escaped.
    std::string key = escape(field, "[]");
    // A missing or null value gives the bare name without "=", so the "<null>" text form does not
    // appear here.
    if (!value || value->is_null()) return key;
    return key + "=" + escape(HXTextForm(*value), "");
}

// Unfolds a value depth first, building the name on the way down: {"a": {"b": 1}, "c": [2, 3]}
// gives a[b]=1, c[]=2 and c[]=3. Without a key, member names stand bare, as at the top level. An
// empty object or array adds no pair, so it leaves no trace in the query.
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
        // The flag, not the emptiness of the text, decides on the separator, because a pair can
        // itself be empty text: {"": null, "a": 1} gives "&a=1".
        if (!first) text += "&";
        first = false;
        text += pair.URLEncodedStringValueWithEncoding(stringEncoding);
    }
    return text;
}

}  // namespace pos
