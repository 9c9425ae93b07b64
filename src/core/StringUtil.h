#pragma once
// Hexadecimal text of byte strings, left padding, and the splitting of BER-TLV data into a
// dictionary keyed by tag bytes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Bytes.h"

namespace pos {

using platform::Bytes;

// Tag bytes (the whole tag, e.g. 5F 34) to value bytes. Look a tag up with
// hexStr2NSData("5f34").
using TLVDictionary = std::map<Bytes, Bytes>;

class StringUtil {
public:
    // Lower-case "%02x" of each byte; empty bytes give the empty text.
    static std::string nsdata2HexStr(const Bytes& data);
    // Two characters per byte, either case; std::nullopt for empty or odd-length text.
    static std::optional<Bytes> hexStr2NSData(std::string_view text);
    // The same bytes as hexStr2NSData, owned by the caller (never a pointer into a
    // temporary buffer).
    static std::optional<Bytes> hexStr2UChars(std::string_view text);
    // pad repeated count times, then the text. A count of 0 or below gives a copy of the
    // text, so a caller's "width minus length" that goes negative stays bounded.
    static std::string paddingLeft(std::string_view text, std::string_view pad, long long count);
    // Two upper-case hexadecimal digits for 0..255 ("0A", "FF").
    static std::string intToHex(int value);
    // Lower-case two-digit hexadecimal of each byte; a length of 0 or below gives "".
    static std::string bytesToHexString(const uint8_t* bytes, int length);
    static std::string bytesToHexString(const Bytes& bytes);
    // The text's UTF-8 bytes followed by one zero byte.
    static Bytes stringToBytes(std::string_view text);
    // Splits the whole buffer into TLVs (a later equal tag replaces an earlier one). False,
    // with results untouched, for empty data or when bytes remain that are no complete TLV.
    static bool parseTLV(const Bytes& data, TLVDictionary& results);
};

}  // namespace pos
