/*
 * Converts bytes to and from hexadecimal text, pads texts and splits TLV data into a dictionary.
 * Hexadecimal of byte arrays is lower case, while intToHex writes upper case. The parsing
 * functions signal bad input through their return value, so callers need to check it before using
 * the result.
 */
#include "core/StringUtil.h"

#include "core/KLParseUtil.h"
#include "core/internal/HexDigits.h"

namespace pos {

std::string StringUtil::nsdata2HexStr(const Bytes& data) {
    return hexdigits::encode(data.data(), data.size(), hexdigits::kLower);
}

std::optional<Bytes> StringUtil::hexStr2NSData(std::string_view text) {
    // The even length is what keeps text[i + 1] in the loop below within the text.
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) bytes.push_back(hexdigits::pairValue(text[i], text[i + 1]));
    return bytes;
}

std::optional<Bytes> StringUtil::hexStr2UChars(std::string_view text) { return hexStr2NSData(text); }

std::string StringUtil::paddingLeft(std::string_view text, std::string_view pad, long long count) {
    std::string result;
    // A negative count must not reach the cast, where it would become an enormous reservation.
    if (count > 0) {
        result.reserve(pad.size() * static_cast<size_t>(count) + text.size());
        for (long long i = 0; i < count; ++i) result.append(pad);
    }
    result.append(text);
    return result;
}

std::string StringUtil::intToHex(int value) {
    auto digitText = [](int digit) -> std::string {
        if (digit >= 10 && digit <= 15) return std::string(1, static_cast<char>('A' + digit - 10));
        return std::to_string(digit);
    };
    // 171 splits into 10 and 11 and gives "AB"; 5 gives "05".
    return digitText(value / 16) + digitText(value % 16);
}

std::string StringUtil::bytesToHexString(const uint8_t* bytes, int length) {
    if (bytes == nullptr || length <= 0) return {};
    return hexdigits::encode(bytes, static_cast<size_t>(length), hexdigits::kLower);
}

std::string StringUtil::bytesToHexString(const Bytes& bytes) {
    return hexdigits::encode(bytes.data(), bytes.size(), hexdigits::kLower);
}

Bytes StringUtil::stringToBytes(std::string_view text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

bool StringUtil::parseTLV(const Bytes& data, TLVDictionary& results) {
    if (data.empty()) return false;
    // Entries collect in a local dictionary that is moved out only after the last one parsed, so a
    // failure halfway leaves the caller's results alone.
    TLVDictionary parsed;
    size_t offset = 0;
    while (offset < data.size()) {
        Bytes tag, value;
        uint32_t length = 0;
        unsigned long used = KLParseUtil::SplitTLV(data.data() + offset, data.size() - offset, tag, length, value);
        // Zero bytes used means no TLV could be split off; going on would repeat the same offset
        // for ever.
        if (used == 0) return false;
        parsed[tag] = std::move(value);
        offset += used;
    }
    results = std::move(parsed);
    return true;
}

}  // namespace pos
