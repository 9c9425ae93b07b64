#pragma once
// The result of an EMV continue or completion step, with the data the reader hands back.
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace pos {

struct KLC_EMVResult {
    int32_t result = 0;
    std::optional<platform::Bytes> dol;  // concatenated BER-TLV items
};

}  // namespace pos
