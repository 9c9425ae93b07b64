#pragma once
// BER-TLV rules as the reader and EMV data use them (multi-byte tags, short and long length
// forms), TLV building, and the BCD packing of an amount. Every reader is bounded by the
// number of bytes available and never reads past them.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/Bytes.h"

namespace pos {

using platform::Bytes;

class KLParseUtil {
public:
    // Splits the first TLV of the size bytes at data: returns the bytes it takes (tag, length
    // field and value), or 0 when no complete TLV is there (the out-arguments are then left
    // untouched).
    static unsigned long SplitTLV(const uint8_t* data, size_t size, Bytes& tag, uint32_t& valueLength,
                                  Bytes& value);
    // Number of tag bytes at data, counted over the available bytes only: 1 unless the low
    // five bits are all set, else up to and including the first following byte whose top
    // bit is clear. A tag that runs to the end gives the available count. 0 for no bytes.
    static size_t GetTagValidLen(const uint8_t* data, size_t available);
    // Number of bytes of the length field at data: 1 below 0x80, else (first & 0x7F) + 1.
    // 0 for no bytes.
    static size_t GetLenValidLen(const uint8_t* data, size_t available);
    // The length value of the length field at data (80 alone gives 0); 0 when the field
    // does not fit the available bytes or is longer than four bytes after the first.
    static uint64_t TransferLenStr(const uint8_t* data, size_t available);
    // The shortest BER length field for the value: 7F, 81 80, 82 01 00, ...
    static Bytes TransferLength(uint32_t length);
    // The tag (as many bytes as GetTagValidLen gives), TransferLength(length), then the
    // first length bytes of value. Empty when the tag is empty or value is shorter.
    static Bytes BuildTLV(const Bytes& tag, uint32_t length, const Bytes& value);
    // Number of decimal digits of the value (0 gives 0).
    static unsigned long GetValueFields(unsigned long value);
    // The amount in yuan as size bytes of BCD cents. Empty (no amount) for a negative or
    // non-finite amount, a fraction of a cent, more than twelve digits of cents, or cents
    // wider than 2 * size digits.
    [[nodiscard]] static Bytes TransferDoubleAmountToData(double amount, size_t size);
};

}  // namespace pos
