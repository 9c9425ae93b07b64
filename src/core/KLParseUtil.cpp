#include "core/KLParseUtil.h"

#include <charconv>
#include <optional>
#include <string>

#include "core/AmountText.h"
#include "core/internal/HexDigits.h"
#include "platform/foundation/ByteCursor.h"

namespace pos {

namespace {

using platform::ByteCursor;

// A length field holds at most four bytes after its first byte.
constexpr size_t kMaxLengthBytes = 4;

// The length field at the cursor: one byte below 0x80, else (first & 0x7F) big-endian
// bytes (80 alone is 0). Nothing when it runs past the end or is longer than four bytes.
std::optional<uint64_t> readLength(ByteCursor& cursor) {
    auto first = cursor.u8();
    if (!first) return std::nullopt;
    if (*first < 0x80) return *first;
    const size_t width = *first & 0x7F;
    if (width == 0) return 0;
    if (width > kMaxLengthBytes) return std::nullopt;
    return cursor.uintBE(width);
}

}  // namespace

unsigned long KLParseUtil::SplitTLV(const uint8_t* data, size_t size, Bytes& tag, uint32_t& valueLength,
                                    Bytes& value) {
    if (data == nullptr) return 0;
    ByteCursor cursor({data, size});
    auto tagBytes = cursor.take(GetTagValidLen(data, size));
    auto length = readLength(cursor);
    if (!tagBytes || !length) return 0;
    auto valueBytes = cursor.take(*length);
    if (!valueBytes) return 0;
    tag.assign(tagBytes->begin(), tagBytes->end());
    valueLength = static_cast<uint32_t>(*length);
    value.assign(valueBytes->begin(), valueBytes->end());
    return static_cast<unsigned long>(cursor.position());
}

size_t KLParseUtil::GetTagValidLen(const uint8_t* data, size_t available) {
    if (data == nullptr || available == 0) return 0;
    if ((data[0] & 0x1F) != 0x1F) return 1;
    for (size_t i = 1; i < available; ++i) {
        if ((data[i] & 0x80) == 0) return i + 1;
    }
    return available;
}

size_t KLParseUtil::GetLenValidLen(const uint8_t* data, size_t available) {
    if (data == nullptr || available == 0) return 0;
    if (data[0] < 0x80) return 1;
    return static_cast<size_t>(data[0] & 0x7F) + 1;
}

uint64_t KLParseUtil::TransferLenStr(const uint8_t* data, size_t available) {
    if (data == nullptr) return 0;
    ByteCursor cursor({data, available});
    return readLength(cursor).value_or(0);
}

Bytes KLParseUtil::TransferLength(uint32_t length) {
    if (length < 0x80) return Bytes{static_cast<uint8_t>(length)};
    int count = 4;
    while (count > 1 && ((length >> ((count - 1) * 8)) & 0xFF) == 0) --count;
    Bytes field{static_cast<uint8_t>(0x80 + count)};
    for (int i = count - 1; i >= 0; --i) field.push_back(static_cast<uint8_t>(length >> (i * 8)));
    return field;
}

Bytes KLParseUtil::BuildTLV(const Bytes& tag, uint32_t length, const Bytes& value) {
    size_t tagLength = GetTagValidLen(tag.data(), tag.size());
    if (tagLength == 0 || value.size() < length) return {};
    Bytes tlv(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(tagLength));
    Bytes field = TransferLength(length);
    tlv.insert(tlv.end(), field.begin(), field.end());
    tlv.insert(tlv.end(), value.begin(), value.begin() + length);
    return tlv;
}

unsigned long KLParseUtil::GetValueFields(unsigned long value) {
    unsigned long digits = 0;
    for (; value != 0; value /= 10) ++digits;
    return digits;
}

Bytes KLParseUtil::TransferDoubleAmountToData(double amount, size_t size) {
    // The shortest text that reads back as the same double ("0.29", not 0.28999...), read
    // by the same strict rules as typed amounts: a negative, a fraction of a cent, a
    // non-finite value or more than twelve digits is refused, never clamped or guessed.
    char text[400];
    auto written = std::to_chars(text, text + sizeof text, amount, std::chars_format::fixed);
    if (written.ec != std::errc()) return {};
    auto cents = AmountText::centsFromYuan(std::string_view(text, static_cast<size_t>(written.ptr - text)));
    if (!cents) return {};
    std::string digits = std::to_string(*cents);
    size_t width = 2 * size;
    if (size == 0 || digits.size() > width) return {};
    digits.insert(0, width - digits.size(), '0');
    Bytes bcd(size);
    for (size_t i = 0; i < size; ++i) bcd[i] = hexdigits::pairValue(digits[2 * i], digits[2 * i + 1]);
    return bcd;
}

}  // namespace pos
