/*
 * Splits tag-length-value buffers into items and builds such items back. Parsing is all or
 * nothing: readItem consumes one item at the cursor, parse repeats it to the end of the buffer,
 * and one failed item discards those before it. Map keys are the raw tag bytes, and hex turns a
 * tag's text form into such a key.
 */
#include "sim/reader/ReaderTlv.h"

#include "sim/support/SimCursor.h"

namespace sim {

namespace {

// One item at the cursor: tag (BER rule), length (n, 81 n, 82 hi lo), value.
std::optional<ReaderTlv::Item> readItem(SimCursor& cursor) {
    ReaderTlv::Item item;
    auto byte = cursor.u8();
    if (!byte) return std::nullopt;
    item.tag.push_back(*byte);
    // For tag 9F 02 the low five bits of 9F are all set, so bytes follow until one has its top bit
    // clear, here 02.
    if ((*byte & 0x1F) == 0x1F) {
        do {
            byte = cursor.u8();
            if (!byte) return std::nullopt;
            item.tag.push_back(*byte);
        } while (*byte & 0x80);
    }
    const auto first = cursor.u8();
    if (!first) return std::nullopt;
    size_t length = *first;
    if (length & 0x80) {
        const size_t count = length & 0x7F;
        // At most two length bytes are taken, which caps a value at 65535 bytes; 82 01 2C gives 1
        // * 256 + 44 = 300.
        if (count > 2) return std::nullopt;
        length = 0;
        for (size_t i = 0; i < count; ++i) {
            const auto next = cursor.u8();
            if (!next) return std::nullopt;
            length = (length << 8) | *next;
        }
    }
    auto value = cursor.bytes(length);
    if (!value) return std::nullopt;
    item.value = std::move(*value);
    return item;
}

}  // namespace

std::optional<std::vector<ReaderTlv::Item>> ReaderTlv::parse(const Bytes& data) {
    // An empty buffer is no list here, a case that parseMap turns into an empty map.
    if (data.empty()) return std::nullopt;
    SimCursor cursor(data);
    std::vector<Item> items;
    while (cursor.remaining() > 0) {
        auto item = readItem(cursor);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

std::map<platform::Bytes, platform::Bytes> ReaderTlv::parseMap(const Bytes& data) {
    std::map<Bytes, Bytes> map;
    if (const auto items = parse(data))
        for (const auto& item : *items) map[item.tag] = item.value;
    return map;
}

platform::Bytes ReaderTlv::encode(const Bytes& tag, const Bytes& value) {
    Bytes out = tag;
    const size_t n = value.size();
    // A value of 100 bytes gets the length field 64, one of 200 gets 81 C8 and one of 300 gets 82
    // 01 2C.
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 256) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n & 0xFF));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

platform::Bytes ReaderTlv::encode(std::string_view tagHex, const Bytes& value) { return encode(hex(tagHex), value); }

platform::Bytes ReaderTlv::hex(std::string_view text) {
    Bytes out;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Comparing i + 1 avoids subtracting from the size of an empty text. A last unpaired character
    // is left out, so "abc" gives the single byte AB, while a bad character within a pair voids
    // the whole result.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

std::string ReaderTlv::upperHex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 0x0F]};
    return text;
}

// A tag present with an empty value gives empty bytes, not std::nullopt, so a caller can tell it
// from a missing tag.
std::optional<platform::Bytes> ReaderTlv::valueOf(const std::map<Bytes, Bytes>& items, std::string_view tagHex) {
    const auto found = items.find(hex(tagHex));
    if (found == items.end()) return std::nullopt;
    return found->second;
}

}  // namespace sim
