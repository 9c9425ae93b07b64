/*
 * Builds answers by putting the success status after the data and leaving the TLV and digit
 * packing to ReaderTlv.
 */
#include "sim/reader/ReaderAnswer.h"

#include "sim/reader/ReaderTlv.h"

namespace sim {

platform::Bytes ReaderAnswer::ok(Bytes data) {
    data.push_back(0x90);
    data.push_back(0x00);
    return data;
}

platform::Bytes ReaderAnswer::tlv(std::string_view tagHex, const Bytes& value) {
    return ReaderTlv::encode(tagHex, value);
}

platform::Bytes ReaderAnswer::ascii(const std::string& text) { return platform::bytesFromString(text); }

platform::Bytes ReaderAnswer::bcd(std::string digits) {
    // Three digits 123 become 123F, two whole bytes.
    if (digits.size() % 2) digits += 'F';
    return ReaderTlv::hex(digits);
}

}  // namespace sim
