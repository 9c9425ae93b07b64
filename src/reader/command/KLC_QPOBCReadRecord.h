#pragma once
// One stored contactless trade record read back from the reader.
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace pos {

struct KLC_QPOBCReadRecord {
    std::optional<platform::Bytes> record;  // the record as sent (a BER-TLV list)
    std::optional<std::string> amount;      // hex text, twelve digits of cents
    std::optional<std::string> pan;
    std::optional<std::string> panSn;
    std::optional<std::string> time;        // hex text
    std::optional<std::string> date;        // hex text
};

}  // namespace pos
