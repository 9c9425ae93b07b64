#include "sim/reader/ReaderTlv.h"

namespace sim {

namespace {

// Bytes of the tag at offset, or 0 when it runs past the end.
size_t tagLength(const platform::Bytes& data, size_t offset) {
    if ((data[offset] & 0x1F) != 0x1F) return 1;
    for (size_t i = offset + 1; i < data.size(); ++i)
        if ((data[i] & 0x80) == 0) return i - offset + 1;
    return 0;
}

}  // namespace

std::optional<std::vector<ReaderTlv::Item>> ReaderTlv::parse(const Bytes& data) {
    if (data.empty()) return std::nullopt;
    std::vector<Item> items;
    size_t offset = 0;
    while (offset < data.size()) {
        const size_t tagBytes = tagLength(data, offset);
        if (tagBytes == 0 || offset + tagBytes >= data.size()) return std::nullopt;
        size_t cursor = offset + tagBytes;
        size_t length = data[cursor++];
        if (length & 0x80) {
            const size_t count = length & 0x7F;
            if (count > 2 || cursor + count > data.size()) return std::nullopt;
            length = 0;
            for (size_t i = 0; i < count; ++i) length = (length << 8) | data[cursor++];
        }
        if (length > data.size() - cursor) return std::nullopt;
        items.push_back({Bytes(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + tagBytes)),
                         Bytes(data.begin() + static_cast<long>(cursor), data.begin() + static_cast<long>(cursor + length))});
        offset = cursor + length;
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
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

}  // namespace sim
