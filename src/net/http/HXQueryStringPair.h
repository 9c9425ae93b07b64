#pragma once
// One field of a query with its value, and the flattening of nested parameter maps and
// lists into an ordered list of such pairs, percent-escaped for a URL or a form body.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"

namespace pos {

class HXQueryStringPair {
public:
    HXQueryStringPair(std::string field, std::optional<platform::Json> value)
        : field(std::move(field)), value(std::move(value)) {}

    std::string field;
    // Nothing or JSON null: the field stands alone, without "=".
    std::optional<platform::Json> value;

    std::string URLEncodedStringValueWithEncoding(unsigned long stringEncoding) const;
};

// Maps give their keys in ascending order ("key[sub]"), lists their elements in order
// ("key[]"); anything else is one pair.
std::vector<HXQueryStringPair> HXFlattenedQueryPairs(const std::optional<std::string>& key, const platform::Json& value);

// The query text of a parameter map: the escaped pairs joined with "&".
std::string HXQueryStringFromParameters(const platform::Json& parameters, unsigned long stringEncoding);

// The text form of a parameter value: texts unchanged, numbers in decimal, booleans 1 or 0.
std::string HXTextForm(const platform::Json& value);

// Percent-escapes everything but letters, digits, "-", ".", "_", "~" and the given extras.
std::string HXPercentEscape(const std::string& text, const std::string& leaveUnescaped);

// The same with every other character escaped as the bytes it has in the given string
// encoding; nothing when the text holds a character that encoding cannot represent.
std::optional<std::string> HXPercentEscape(const std::string& text, const std::string& leaveUnescaped, unsigned long stringEncoding);

// The bytes of a UTF-8 text in a string encoding: 1 ASCII, 4 UTF-8, 5 ISO Latin 1,
// 0x80000632 GB 18030 (any other number is taken as UTF-8); nothing when a character of
// the text has no form in that encoding.
std::optional<platform::Bytes> HXBytesInEncoding(const std::string& utf8, unsigned long stringEncoding);

// The IANA character-set name of a string encoding, as named above ("utf-8" for others).
std::string HXIANACharsetName(unsigned long stringEncoding);

// The string encoding a character-set name stands for, in any case and by any alias the
// platform's converters know; 0 for a name they do not know.
unsigned long HXStringEncodingForCharset(const std::string& charset);

// Bytes in a string encoding (a platform number, or one HXStringEncodingForCharset gave) as
// UTF-8 text; an unknown number is read as UTF-8. Nothing when they are not text in that encoding.
std::optional<std::string> HXTextFromBytes(const platform::Bytes& bytes, unsigned long stringEncoding);

}  // namespace pos
