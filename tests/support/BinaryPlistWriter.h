/*
 * Keeps each encoded object in a list whose index is the object's reference, so adding order
 * decides both the numbering and the layout. Scalars and strings are encoded on the spot;
 * containers store only the references they are given, usually of objects added earlier. Nothing
 * is checked or merged: equal values become separate objects, and raw bytes or dangling references
 * go in as they are, which lets a test build malformed input too.
 */
#pragma once
// Builds binary property lists object by object for the tests of their readers: each call adds
// one object and answers its reference; build() adds the offset table and the trailer.
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace test {

class BinaryPlistWriter {
public:
    using Bytes = platform::Bytes;

    size_t add(Bytes encoded) {
        objects_.push_back(std::move(encoded));
        return objects_.size() - 1;
    }
    // The reference the next added object will get. A container can name itself with it:
    // array({next()}) makes a cycle.
    size_t next() const { return objects_.size(); }

    size_t boolean(bool value) { return add({static_cast<uint8_t>(value ? 0x09 : 0x08)}); }
    // The low half of the marker is the power of two of the byte count, so 3 means 8 bytes. Every
    // integer takes that width, negative ones in two's complement.
    size_t integer(int64_t value) { return add(withNumber(0x13, static_cast<uint64_t>(value), 8)); }
    size_t real(double value) { return add(withNumber(0x23, std::bit_cast<uint64_t>(value), 8)); }
    size_t date(double secondsSince2001) { return add(withNumber(0x33, std::bit_cast<uint64_t>(secondsSince2001), 8)); }
    size_t data(const Bytes& bytes) {
        Bytes out = marker(0x4, bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
        return add(out);
    }
    size_t ascii(const std::string& text) {
        Bytes out = marker(0x5, text.size());
        out.insert(out.end(), text.begin(), text.end());
        return add(out);
    }
    size_t utf16(const std::u16string& text) {
        // The length counts 16-bit units, not bytes, so a surrogate pair counts as two.
        Bytes out = marker(0x6, text.size());
        for (char16_t unit : text) {
            out.push_back(static_cast<uint8_t>(unit >> 8));
            out.push_back(static_cast<uint8_t>(unit));
        }
        return add(out);
    }
    size_t array(const std::vector<size_t>& elements) { return add(arrayOf(elements)); }
    size_t dictionary(const std::vector<std::pair<size_t, size_t>>& members) {
        Bytes out = marker(0xD, members.size());
        // All key references come before all value references: {0,1} and {2,3} encode as D2 00 02
        // 01 03.
        for (const auto& member : members) out.push_back(static_cast<uint8_t>(member.first));
        for (const auto& member : members) out.push_back(static_cast<uint8_t>(member.second));
        return add(out);
    }
    // Only encodes; nothing gets a reference until the result is passed to add().
    static Bytes arrayOf(const std::vector<size_t>& elements) {
        Bytes out = marker(0xA, elements.size());
        for (size_t element : elements) out.push_back(static_cast<uint8_t>(element));
        return out;
    }

    // One-byte references, so at most 256 objects.
    Bytes build(size_t top) const {
        Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<uint64_t> offsets;
        for (const auto& object : objects_) {
            // Offsets count from the start of the file, so the first object is at 8, just after
            // the header.
            offsets.push_back(out.size());
            out.insert(out.end(), object.begin(), object.end());
        }
        const uint64_t table = out.size();
        for (uint64_t offset : offsets) appendNumber(out, offset, 4);
        // These zeros bring the trailer to its fixed 32 bytes (6 + 1 + 1 + 3 × 8), which readers
        // locate from the end of the file.
        out.resize(out.size() + 6, 0);
        out.push_back(4);  // offset size
        out.push_back(1);  // reference size
        appendNumber(out, objects_.size(), 8);
        appendNumber(out, top, 8);
        appendNumber(out, table, 8);
        return out;
    }

    static void appendNumber(Bytes& out, uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

private:
    static Bytes marker(uint8_t type, size_t length) {
        // Lengths up to 14 fit in the low half of the marker; 15 there says that an integer object
        // with the length follows. Three ASCII characters give 53, twenty give 5F 13 and then 20
        // in eight bytes.
        if (length < 15) return {static_cast<uint8_t>(type << 4 | length)};
        Bytes out = {static_cast<uint8_t>(type << 4 | 0xF), 0x13};
        appendNumber(out, length, 8);
        return out;
    }
    static Bytes withNumber(uint8_t marker, uint64_t value, int bytes) {
        Bytes out = {marker};
        appendNumber(out, value, bytes);
        return out;
    }

    std::vector<Bytes> objects_;
};

}  // namespace test
