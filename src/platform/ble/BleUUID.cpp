/*
 * Converts UUIDs between text, bytes and their full 128-bit form. Both parsing and random creation
 * end in fromBytes, which admits only 2, 4 or 16 bytes, so a non-empty UUID has one of these
 * lengths. The length given is kept for toString, while comparison and hashing go through
 * fullBytes.
 */
#include "platform/ble/BleUUID.h"

#include <random>

namespace platform {

namespace {

// The Bluetooth base UUID 00000000-0000-1000-8000-00805F9B34FB.
constexpr uint8_t kBaseUUID[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digits to bytes; nothing when a character is not a digit or the count is odd.
std::optional<Bytes> hexToBytes(std::string_view digits) {
    // An even count keeps digits[i + 1] in range below.
    if (digits.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        int high = hexValue(digits[i]);
        int low = hexValue(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

bool isDashedForm(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t dash : {8u, 13u, 18u, 23u}) {
        if (text[dash] != '-') return false;
    }
    return true;
}

}  // namespace

BleUUID::BleUUID(std::string_view text) {
    // Malformed text leaves data_ empty, which isValid reports as false.
    if (auto parsed = fromString(text)) *this = *parsed;
}

std::optional<BleUUID> BleUUID::fromString(std::string_view text) {
    std::string digits;
    if (text.size() == 4 || text.size() == 8) {
        digits = std::string(text);
    } else if (isDashedForm(text)) {
        for (size_t i = 0; i < text.size(); ++i) {
            // Dropping the four dashes leaves 32 digits for 16 bytes. A dash anywhere else is kept
            // and makes hexToBytes fail.
            if (i != 8 && i != 13 && i != 18 && i != 23) digits.push_back(text[i]);
        }
    } else {
        return std::nullopt;
    }
    auto bytes = hexToBytes(digits);
    if (!bytes) return std::nullopt;
    return fromBytes(*bytes);
}

std::optional<BleUUID> BleUUID::fromBytes(const Bytes& bytes) {
    if (bytes.size() != 2 && bytes.size() != 4 && bytes.size() != 16) return std::nullopt;
    BleUUID uuid;
    uuid.data_ = bytes;
    return uuid;
}

BleUUID BleUUID::random() {
    // One generator per thread needs no lock; random_device seeds it on the thread's first call.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    Bytes bytes(16);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(generator());
    // Only the top bits are replaced: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte 8.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
    return *fromBytes(bytes);
}

std::string BleUUID::toString() const {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < data_.size(); ++i) {
        if (data_.size() == 16 && (i == 4 || i == 6 || i == 8 || i == 10)) text.push_back('-');
        text.push_back(digits[data_[i] >> 4]);
        text.push_back(digits[data_[i] & 0x0F]);
    }
    return text;
}

Bytes BleUUID::fullBytes() const {
    // An invalid UUID stays empty rather than turning into the base UUID, so it equals only
    // another invalid one.
    if (data_.size() == 16 || data_.empty()) return data_;
    Bytes full(kBaseUUID, kBaseUUID + 16);
    // A 16-bit UUID sits in bytes 2-3, a 32-bit one in bytes 0-3.
    size_t offset = 4 - data_.size();
    // "180A" has offset 2 and gives 0000180A-0000-1000-8000-00805F9B34FB.
    for (size_t i = 0; i < data_.size(); ++i) full[offset + i] = data_[i];
    return full;
}

size_t BleUUIDHash::operator()(const BleUUID& uuid) const {
    size_t hash = 1469598103934665603ull;
    // Hashing the full form gives a short UUID and its 128-bit spelling the same hash. Unordered
    // containers depend on this, as operator== calls the two equal.
    for (uint8_t byte : uuid.fullBytes()) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

}  // namespace platform
