/*
 * Converts bytes to Base64 text and back. encode packs up to three bytes into a 24-bit group and
 * cuts it into four six-bit digits. Both decoders look characters up with valueOf and feed a
 * BitCollector, which yields a byte once eight bits are waiting; they differ in how they treat
 * characters outside the alphabet.
 */
#include "platform/foundation/Base64.h"

namespace platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six-bit value of an alphabet character, -1 for any other byte (including every byte
// of a non-ASCII character, which read by its low seven bits would pass for a digit).
int valueOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Collects six bits per value and hands out every complete byte.
class BitCollector {
public:
    explicit BitCollector(size_t expectedValues) { bytes_.reserve(expectedValues * 3 / 4); }
    void add(int value) {
        // Only the lowest bits_ bits are still pending; older ones shift out of the top unread.
        // "TW" adds 19 and 22, making 1238 in 12 bits: 1238 >> 4 is 77, the byte "M", and four
        // bits wait.
        buffer_ = (buffer_ << 6) | uint32_t(value);
        bits_ += 6;
        if (bits_ >= 8) {
            bits_ -= 8;
            bytes_.push_back(uint8_t(buffer_ >> bits_));
        }
    }
    // Fewer than eight leftover bits are dropped here. The bytes are moved out, so call this last.
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
    uint32_t buffer_ = 0;
    int bits_ = 0;
};

}  // namespace

std::string Base64::encode(const uint8_t* data, size_t size) {
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const size_t count = size - i < 3 ? size - i : 3;
        // Absent bytes stay zero in the group. The single byte 77 gives the digits 19 and 16, then
        // two pads: "TQ==".
        uint32_t group = uint32_t(data[i]) << 16;
        if (count > 1) group |= uint32_t(data[i + 1]) << 8;
        if (count > 2) group |= data[i + 2];
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += count > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text += count > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

Bytes Base64::decodeSkippingOthers(std::string_view text) {
    BitCollector collector(text.size());
    for (unsigned char c : text) {
        const int value = valueOf(c);
        if (value >= 0) collector.add(value);
    }
    return collector.take();
}

std::optional<Bytes> Base64::decodeStrict(std::string_view text) {
    BitCollector collector(text.size());
    bool padded = false;
    for (unsigned char c : text) {
        if (isBlank(c)) continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const int value = valueOf(c);
        // After the first "=" only blanks and more "=" may follow, so two padded texts joined
        // together, such as "TQ==TWE=", are refused.
        if (value < 0 || padded) return std::nullopt;
        collector.add(value);
    }
    return collector.take();
}

}  // namespace platform
