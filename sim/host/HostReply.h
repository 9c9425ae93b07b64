#pragma once
// Builds a reply body as the phone reads it: compact JSON whose texts are GB18030, except
// "merchant_name", which goes out in UTF-8.
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"

namespace sim {

class HostReply {
public:
    // `fields` must be a JSON object; a "merchant_name" in it is written in UTF-8.
    static platform::Bytes encode(const platform::Json& fields);
};

}  // namespace sim
