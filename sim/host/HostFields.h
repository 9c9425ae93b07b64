#pragma once
// Reading the fields of a trade request as the phone sends them: numbers as JSON numbers or
// decimal text, texts, and hexadecimal texts.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"

namespace sim {

class HostFields {
public:
    using Json = platform::Json;

    // A number sent as a JSON integer that fits 64 signed bits or as decimal text of at most 18
    // digits; absent otherwise.
    static std::optional<int64_t> number(const Json& fields, const char* key);
    // The text, or "" when the key is missing or holds no text.
    static std::string text(const Json& fields, const char* key);
    // The bytes of a hexadecimal text; absent when the key is missing or the text is no hex.
    static std::optional<platform::Bytes> hex(const Json& fields, const char* key);
    // The host's date (yyyyMMdd) and time (HHmmss) as "host_date" and "host_time".
    static Json hostStamp(Json fields);
};

}  // namespace sim
