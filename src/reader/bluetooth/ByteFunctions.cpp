/*
 * Converts between bytes and hex text, splices one string into another and computes an XOR check
 * byte, all in buffers the caller supplies. The functions keep no state and allocate nothing, and
 * lengths are explicit, so no terminator is needed.
 */
#include "reader/bluetooth/ByteFunctions.h"

#include <cstring>

namespace pos {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int BytesToHexString(const uint8_t* bytes, int count, char* output, int capacity) {
    static const char digits[] = "0123456789ABCDEF";
    if (bytes == nullptr || output == nullptr) return 0;
    int written = 0;
    // Only whole pairs are written: bytes 0A F3 give "0AF3", but with a capacity of 3 just "0A".
    for (int i = 0; i < count && written + 2 <= capacity; ++i) {
        output[written++] = digits[bytes[i] >> 4];
        output[written++] = digits[bytes[i] & 0x0F];
    }
    return written;
}

int InsertString(const char* text, int length, int position, const char* inserted, int insertedLength,
                 char* output, int capacity) {
    if (text == nullptr || output == nullptr || length < 0 || insertedLength < 0) return -1;
    // A null insertion counts as empty, whatever length was passed.
    if (inserted == nullptr) insertedLength = 0;
    if (position < 0 || position > length) return -1;
    const int total = length + insertedLength;
    if (total > capacity) return -1;
    std::memmove(output, text, static_cast<size_t>(position));
    if (insertedLength > 0) std::memcpy(output + position, inserted, static_cast<size_t>(insertedLength));
    std::memcpy(output + position + insertedLength, text + position, static_cast<size_t>(length - position));
    return total;
}

int HexStringToBytes(const char* text, int length, uint8_t* output, int capacity) {
    if (text == nullptr || output == nullptr) return 0;
    int written = 0;
    for (int i = 0; i + 1 < length && written < capacity; i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        // Keeps the bytes converted so far: "12G4" yields the single byte 0x12. An odd last
        // character is ignored.
        if (high < 0 || low < 0) break;
        output[written++] = static_cast<uint8_t>((high << 4) | low);
    }
    return written;
}

int CalcLRC(const uint8_t* bytes, int count) {
    if (bytes == nullptr || count < 1) return 0;
    uint8_t lrc = 0;
    for (int i = 0; i < count; ++i) lrc ^= bytes[i];
    // The cast makes high values negative: 0x80 and 0x01 give 0x81, returned as -127.
    return static_cast<int8_t>(lrc);
}

}  // namespace pos
