/*
 * Converts between bytes, hexadecimal text, characters and length fields, partly by itself and
 * partly by forwarding to StringUtil. The functions keep no state between calls. Hexadecimal made
 * here is upper case, whereas nsdata2HexStr forwards to a lower-case encoder, so the two outputs
 * differ as text for the same bytes. Character positions count UTF-16 units, not UTF-8 bytes.
 */
#include "core/StringCustom.h"

#include "core/CoreLog.h"
#include "core/StringUtil.h"
#include "core/internal/HexDigits.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

namespace {

// Covers code points up to 0x7FF, which is enough for a single byte value. 0xE9 becomes C3 A9: the
// top bits give 0xC0 | 3, the low six give 0x80 | 0x29.
void appendCodePoint(std::string& text, unsigned codePoint) {
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

}  // namespace

std::string StringCustom::bytesToHexString(const uint8_t* bytes, int start, int end) {
    // These checks come before the pointer arithmetic and the cast; a negative difference would
    // turn into a huge size_t.
    if (bytes == nullptr || start >= end || start < 0) return {};
    return hexdigits::encode(bytes + start, static_cast<size_t>(end - start), hexdigits::kUpper);
}

std::string StringCustom::bytesToHexString(const uint8_t* bytes, int length) {
    if (bytes == nullptr || length <= 0) return {};
    return hexdigits::encode(bytes, static_cast<size_t>(length), hexdigits::kUpper);
}

std::string StringCustom::bytesToTenString(const uint8_t* bytes, int length) {
    std::string text;
    if (bytes == nullptr) return text;
    // The result cannot be split back into bytes: {1, 23} and {12, 3} both give "123".
    for (int i = 0; i < length; ++i) text += std::to_string(bytes[i]);
    return text;
}

std::optional<Bytes> StringCustom::hexStr2NSData(std::string_view text) { return StringUtil::hexStr2NSData(text); }

std::optional<std::string> StringCustom::hexStringToChars(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string result;
    // "41E9" gives "A" followed by the two bytes C3 A9, so the result can hold more bytes than
    // there are pairs.
    for (size_t i = 0; i + 1 < text.size(); i += 2) appendCodePoint(result, hexdigits::pairValue(text[i], text[i + 1]));
    return result;
}

uint8_t StringCustom::charToByte(char c) {
    for (int i = 0; i < 16; ++i) {
        if (hexdigits::kUpper[i] == c) return static_cast<uint8_t>(i);
    }
    return 0xFF;
}

char StringCustom::charAtIndexOfString(std::string_view text, int position) {
    std::u16string units = platform::TextEncoding::toUtf16(text);
    if (position < 0 || static_cast<size_t>(position) >= units.size()) return 0;
    size_t count = 1;
    char16_t unit = units[static_cast<size_t>(position)];
    // A high surrogate is taken together with the unit after it, because half a pair is not a
    // character that UTF-8 can encode.
    if (unit >= 0xD800 && unit <= 0xDBFF && static_cast<size_t>(position) + 1 < units.size()) count = 2;
    std::string character = platform::TextEncoding::fromUtf16(std::u16string_view(units).substr(position, count));
    return character.empty() ? 0 : character[0];
}

Bytes StringCustom::lengthToNSData(long long length) {
    // 300 gives 01 2C; higher bits are dropped, so 65536 gives 00 00.
    return Bytes{static_cast<uint8_t>((length >> 8) & 0xFF), static_cast<uint8_t>(length & 0xFF)};
}

std::optional<Bytes> StringCustom::lengthToBERTLVNSData(long long length) {
    if (length < 0) return std::nullopt;
    auto value = static_cast<uint64_t>(length);
    // Writes the leading byte, then count bytes of the value, most significant first: 300 with
    // 0x82 and 2 gives 82 01 2C.
    auto bigEndian = [value](uint8_t first, int count) {
        Bytes field{first};
        for (int i = count - 1; i >= 0; --i) field.push_back(static_cast<uint8_t>(value >> (i * 8)));
        return field;
    };
    // Each limit is exclusive, so a boundary value takes the next longer form: 126 gives 7E, 254
    // gives 81 FE, 255 gives 82 00 FF and 65535 gives 83 00 FF FF.
    if (value < 127) return Bytes{static_cast<uint8_t>(value)};
    if (value < 255) {
        CoreLog::debug().log(" len %lu bit  [ : %u,   %u] ", static_cast<unsigned long>(value), 0x81u,
                             static_cast<unsigned>(value & 0xFF));
        return bigEndian(0x81, 1);
    }
    if (value < 65535) return bigEndian(0x82, 2);
    if (value < 16777215) return bigEndian(0x83, 3);
    if (value < 4294967295ULL) return bigEndian(0x84, 4);
    return std::nullopt;
}

std::string StringCustom::paddingLeft(std::string_view text, std::string_view pad, long long count) {
    return StringUtil::paddingLeft(text, pad, count);
}

std::string StringCustom::nsdata2HexStr(const Bytes& data) { return StringUtil::nsdata2HexStr(data); }

bool StringCustom::checkPotlegal(std::string_view text) {
    std::u16string units = platform::TextEncoding::toUtf16(text);
    int count = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] != u'.') continue;
        ++count;
        CoreLog::debug().log(" spot loc :%d", static_cast<int>(i + 1));
    }
    // "1.5" passes, while "15" and "1.2.3" do not; digits are not checked, so "." alone passes
    // too.
    if (count == 1) return true;
    CoreLog::debug().write("小数点个数不合法！请重新确认格式");
    return false;
}

}  // namespace pos
