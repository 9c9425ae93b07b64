/*
 * Converts between Base64 and bytes or UTF-8 text, with the overloads all ending in one encoder
 * and one decoder. An empty result is reported as std::nullopt, so a returned value is never
 * empty.
 */
#include "core/Base64.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

std::optional<Bytes> Base64::dataWithBase64EncodedString(std::string_view text) {
    Bytes bytes = platform::Base64::decodeSkippingOthers(text);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::optional<std::string> Base64::base64EncodedStringWithWrapWidth(const Bytes& data, unsigned width) {
    if (data.empty()) return std::nullopt;
    // Whole groups of three bytes are encoded apart from the last one or two bytes, which alone
    // can need "="; joined, both parts equal one encoding of all the data.
    size_t fullLength = data.size() / 3 * 3;
    std::string full = platform::Base64::encode(data.data(), fullLength);
    std::string rest = platform::Base64::encode(data.data() + fullLength, data.size() - fullLength);
    // Below 4 no group fits on a line: lineLength would be 0 and the reserve below would divide by
    // it.
    if (width < 4) return full + rest;
    size_t lineLength = width / 4 * 4;
    std::string text;
    text.reserve(full.size() + full.size() / lineLength * 2 + rest.size());
    for (size_t offset = 0; offset < full.size(); offset += lineLength) {
        text.append(full, offset, lineLength);
        // An exactly full line gets its break even when nothing follows. Width 10 means 8
        // characters a line: 6 bytes give 8 characters and a break, and 7 bytes put their last
        // group after that break.
        if (offset + lineLength <= full.size()) text.append("\r\n");
    }
    return text + rest;
}

std::optional<std::string> Base64::base64EncodedString(const Bytes& data) {
    return base64EncodedStringWithWrapWidth(data, 0);
}

std::optional<std::string> Base64::stringWithBase64EncodedString(std::string_view text) {
    auto bytes = dataWithBase64EncodedString(text);
    if (!bytes) return std::nullopt;
    std::string decoded(bytes->begin(), bytes->end());
    // Bytes that are not valid UTF-8 are refused here, though dataWithBase64EncodedString returns
    // them.
    if (!platform::TextEncoding::isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

std::optional<std::string> Base64::base64EncodedStringWithWrapWidth(const std::string& text, unsigned width) {
    return base64EncodedStringWithWrapWidth(Bytes(text.begin(), text.end()), width);
}

std::optional<std::string> Base64::base64EncodedString(const std::string& text) {
    return base64EncodedStringWithWrapWidth(text, 0);
}

std::optional<std::string> Base64::base64DecodedString(std::string_view text) {
    return stringWithBase64EncodedString(text);
}

std::optional<Bytes> Base64::base64DecodedData(std::string_view text) { return dataWithBase64EncodedString(text); }

}  // namespace pos
