#pragma once
// Base64 of RFC 4648 (standard alphabet, "=" padding) for bytes and UTF-8 texts.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace pos {

using platform::Bytes;

class Base64 {
public:
    // Lenient decoding: every character outside the alphabet is skipped; a final group of
    // two or three values gives one or two bytes. std::nullopt when no byte results.
    static std::optional<Bytes> dataWithBase64EncodedString(std::string_view text);
    // Width 4 or more wraps full groups with "\r\n" every width rounded down to a multiple
    // of 4 characters; std::nullopt for empty data.
    static std::optional<std::string> base64EncodedStringWithWrapWidth(const Bytes& data, unsigned width);
    static std::optional<std::string> base64EncodedString(const Bytes& data);
    // The decoded bytes as UTF-8 text; std::nullopt when nothing decodes.
    static std::optional<std::string> stringWithBase64EncodedString(std::string_view text);
    static std::optional<std::string> base64EncodedStringWithWrapWidth(const std::string& text, unsigned width);
    static std::optional<std::string> base64EncodedString(const std::string& text);
    static std::optional<std::string> base64DecodedString(std::string_view text);
    static std::optional<Bytes> base64DecodedData(std::string_view text);
};

}  // namespace pos
