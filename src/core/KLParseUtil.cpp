#include "core/KLParseUtil.h"

#include <charconv>
#include <string>

#include "core/AmountText.h"
#include "core/internal/HexDigits.h"

namespace pos {

namespace {
// A length field holds at most four bytes after its first byte.
constexpr size_t kMaxLengthField = 5;
}  // namespace

unsigned long KLParseUtil::SplitTLV(const uint8_t* data, size_t size, Bytes& tag, uint32_t& valueLength,
                                    Bytes& value) {
    if (data == nullptr || size == 0) return 0;
    size_t tagLength = GetTagValidLen(data, size);
    if (tagLength >= size) return 0;
    size_t fieldLength = GetLenValidLen(data + tagLength, size - tagLength);
    if (fieldLength == 0 || fieldLength > kMaxLengthField) return 0;
    size_t headerLength = tagLength + fieldLength;
    if (headerLength > size) return 0;
    uint64_t length = TransferLenStr(data + tagLength, size - tagLength);
    if (length > size - headerLength) return 0;
    tag.assign(data, data + tagLength);
    valueLength = static_cast<uint32_t>(length);
    value.assign(data + headerLength, data + headerLength + length);
    return static_cast<unsigned long>(headerLength + length);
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
    size_t fieldLength = GetLenValidLen(data, available);
    if (fieldLength == 0 || fieldLength > available || fieldLength > kMaxLengthField) return 0;
    if (fieldLength == 1) return data[0] & 0x7F;
    uint64_t length = 0;
    for (size_t i = 1; i < fieldLength; ++i) length = (length << 8) | data[i];
    return length;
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
