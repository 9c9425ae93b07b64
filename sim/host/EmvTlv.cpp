/*
 * Turns a chip's byte list into a map from tag text to value, and builds single elements for the
 * way back. Parsing runs the tag, length and value steps over one shared cursor, so each step
 * starts where the last one stopped, and any failed step voids the whole list.
 */
#include "sim/host/EmvTlv.h"

#include "platform/foundation/ByteCursor.h"
#include "sim/host/HostCrypto.h"

namespace sim {

namespace {

// The tag's bytes: the first, and while its low five bits are all set, every byte whose top
// bit says another follows.
std::optional<platform::Bytes> readTag(platform::ByteCursor& cursor) {
    const auto first = cursor.u8();
    if (!first) return std::nullopt;
    platform::Bytes tag = {*first};
    if ((*first & 0x1F) != 0x1F) return tag;
    // A tag may take four bytes at most; a fourth byte that still announces another makes the tag
    // unreadable.
    while (tag.size() < 4) {
        const auto next = cursor.u8();
        if (!next) return std::nullopt;
        tag.push_back(*next);
        if ((*next & 0x80) == 0) return tag;
    }
    return std::nullopt;
}

std::optional<size_t> readLength(platform::ByteCursor& cursor) {
    const auto first = cursor.u8();
    if (!first) return std::nullopt;
    if (*first < 0x80) return *first;
    // The low seven bits count the length bytes that follow: 82 01 00 has width 2 and means 256.
    const size_t width = *first & 0x7F;
    if (width == 0 || width > 3) return std::nullopt;
    const auto value = cursor.uintBE(width);
    if (!value) return std::nullopt;
    return static_cast<size_t>(*value);
}

}  // namespace

std::optional<EmvTlv::Elements> EmvTlv::parse(const Bytes& data) {
    platform::ByteCursor cursor(data);
    Elements elements;
    while (!cursor.atEnd()) {
        const auto tag = readTag(cursor);
        const auto length = tag ? readLength(cursor) : std::nullopt;
        const auto value = length ? cursor.bytes(*length) : std::nullopt;
        if (!value) return std::nullopt;
        // A repeated tag overwrites the earlier value, so the last one counts.
        elements[HostCrypto::hex(*tag)] = *value;
    }
    return elements;
}

platform::Bytes EmvTlv::element(const std::string& tag, const Bytes& value) {
    Bytes out = HostCrypto::fromHex(tag).value_or(Bytes{});
    if (value.size() >= 0x100) {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(value.size() >> 8));
    } else if (value.size() >= 0x80) {
        out.push_back(0x81);
    }
    out.push_back(static_cast<uint8_t>(value.size() & 0xFF));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

}  // namespace sim
