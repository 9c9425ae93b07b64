// Splits arbitrary bytes as BER-TLV the way reader answers and EMV data are split, and
// decodes them as Base64 text: no input may read out of bounds, a split never claims more
// bytes than it was given, and whatever decodes as Base64 survives a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Base64.h"
#include "core/KLParseUtil.h"
#include "core/StringUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pos::Bytes bytes(data, data + size);
    pos::TLVDictionary results;
    pos::StringUtil::parseTLV(bytes, results);

    size_t offset = 0;
    while (offset < size) {
        pos::Bytes tag, value;
        uint32_t length = 0;
        unsigned long used = pos::KLParseUtil::SplitTLV(data + offset, size - offset, tag, length, value);
        if (used == 0) break;
        if (used > size - offset || value.size() != length) std::abort();
        offset += used;
    }

    auto decoded = pos::Base64::dataWithBase64EncodedString(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (decoded) {
        auto encoded = pos::Base64::base64EncodedString(*decoded);
        if (!encoded || pos::Base64::dataWithBase64EncodedString(*encoded) != decoded) std::abort();
    }
    return 0;
}
