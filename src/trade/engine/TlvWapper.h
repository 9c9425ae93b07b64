#pragma once
// One record of the EMV parameter download: its 4-byte tag as version text and its TLV body.
#include <cstdint>
#include <string>

#include "platform/foundation/Bytes.h"

namespace pos {

struct TlvWapper {
    std::string tag;          // the 4 tag bytes as 8 lower-case hexadecimal characters
    int32_t width = 0;        // the body's byte count
    platform::Bytes content;  // the body: a BER-TLV list
};

}  // namespace pos
