#include "core/Base64.h"

#include <openssl/evp.h>

#include "platform/foundation/TextEncoding.h"

namespace pos {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A byte of a character outside ASCII is no Base64 digit: read by its low 7 bits it would
// pass for one ("中" would add the digits "d" and "8"), so it is skipped like any other
// character outside the alphabet.
bool inAlphabet(unsigned char c) { return c < 0x80 && kAlphabet.find(static_cast<char>(c)) != std::string_view::npos; }

std::string encodeBlock(const uint8_t* bytes, size_t count) {
    std::string text(4 * ((count + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(count));
    text.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return text;
}

}  // namespace

std::optional<Bytes> Base64::dataWithBase64EncodedString(std::string_view text) {
    // Keep only the alphabet's characters, as whole groups of four.
    std::string values;
    values.reserve(text.size());
    for (unsigned char c : text) {
        if (inAlphabet(c)) values.push_back(static_cast<char>(c));
    }
    size_t tail = values.size() % 4;
    if (tail == 1) values.pop_back();
    size_t padding = tail >= 2 ? 4 - tail : 0;
    values.append(padding, '=');
    if (values.empty()) return std::nullopt;
    Bytes bytes(values.size() / 4 * 3);
    int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(values.data()),
                                  static_cast<int>(values.size()));
    if (decoded < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(decoded) - padding);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::optional<std::string> Base64::base64EncodedStringWithWrapWidth(const Bytes& data, unsigned width) {
    if (data.empty()) return std::nullopt;
    size_t fullLength = data.size() / 3 * 3;
    std::string full = encodeBlock(data.data(), fullLength);
    std::string rest = encodeBlock(data.data() + fullLength, data.size() - fullLength);
    if (width < 4) return full + rest;
    size_t lineLength = width / 4 * 4;
    std::string text;
    text.reserve(full.size() + full.size() / lineLength * 2 + rest.size());
    for (size_t offset = 0; offset < full.size(); offset += lineLength) {
        text.append(full, offset, lineLength);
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
