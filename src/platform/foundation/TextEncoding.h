#pragma once
// Text encodings: UTF-8 to and from GB18030 (through ICU) and ISO 8859-1, and UTF-16
// code-unit counting and indexing for texts whose length the system counts in UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace platform {

class TextEncoding {
public:
    // Malformed UTF-8 becomes U+FFFD (GB18030 84 31 A4 37); every character is encodable.
    static Bytes toGB18030(std::string_view utf8);
    // std::nullopt when the bytes are not valid GB18030.
    static std::optional<std::string> fromGB18030(const Bytes& bytes);

    // ISO 8859-1: every byte is the character of the same number, so any bytes make a text
    // and come back unchanged. Host replies are parsed through this view before the texts
    // inside them are decoded in their own encodings.
    static std::string fromLatin1(std::span<const uint8_t> bytes);
    // std::nullopt for malformed UTF-8 or a character above U+00FF.
    static std::optional<Bytes> toLatin1(std::string_view utf8);

    static bool isValidUtf8(std::string_view text);
    // Malformed UTF-8 and lone surrogates become U+FFFD.
    static std::u16string toUtf16(std::string_view utf8);
    static std::string fromUtf16(std::u16string_view utf16);

    // Length in UTF-16 code units.
    static size_t utf16Length(std::string_view utf8);
    // The UTF-8 text of UTF-16 units [start, start+length), clamped to the text; a
    // surrogate pair is never split (a cut inside one moves to the pair's start).
    static std::string utf16Substring(std::string_view utf8, size_t start, size_t length);
};

}  // namespace platform
