#pragma once
// One trade request as the payment host read it: its fields, type, the terminal's serial and
// the journal row it was booked under.
#include <cstdint>
#include <string>

#include "platform/foundation/Json.h"

namespace sim {

struct HostRequest {
    platform::Json fields;
    int transType = 0;
    std::string serial;
    int64_t messageId = 0;
};

}  // namespace sim
