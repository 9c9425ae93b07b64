#pragma once
// A second set of hexadecimal, decimal, length and padding helpers on texts and bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace pos {

using platform::Bytes;

class StringCustom {
public:
    // Upper-case "%02X" of bytes [start, end); start >= end gives "".
    static std::string bytesToHexString(const uint8_t* bytes, int start, int end);
    // Upper-case "%02X" of each byte; a length of 0 or below gives "".
    static std::string bytesToHexString(const uint8_t* bytes, int length);
    // Each byte as an unpadded decimal number, no separators.
    static std::string bytesToTenString(const uint8_t* bytes, int length);
    static std::optional<Bytes> hexStr2NSData(std::string_view text);
    // Each hexadecimal pair as one character (code point = the pair's value, UTF-8 encoded);
    // an odd last character is ignored; std::nullopt for the empty text.
    static std::optional<std::string> hexStringToChars(std::string_view text);
    // Index of the character in "0123456789ABCDEF"; 0xFF for any other character.
    static uint8_t charToByte(char c);
    // The first UTF-8 byte of the character at the UTF-16 position; 0 past the end.
    static char charAtIndexOfString(std::string_view text, int position);
    // The low 16 bits, big-endian.
    static Bytes lengthToNSData(long long length);
    // A BER length field by exclusive thresholds (127 gives 81 7F); std::nullopt from
    // 4294967295 up and for negative values.
    static std::optional<Bytes> lengthToBERTLVNSData(long long length);
    static std::string paddingLeft(std::string_view text, std::string_view pad, long long count);
    static std::string nsdata2HexStr(const Bytes& data);
    // True when the text holds exactly one ".".
    static bool checkPotlegal(std::string_view text);
};

}  // namespace pos
