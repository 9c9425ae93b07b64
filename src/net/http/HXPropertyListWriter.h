#pragma once
// Writes JSON-shaped values as an XML property list (the format requests carry).
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace pos {

class HXPropertyListWriter {
public:
    static constexpr unsigned long kXMLFormat = 100;
    // Nothing for a value a property list cannot hold (null, text with control characters
    // or not UTF-8) or a format other than XML.
    static std::optional<std::string> write(const platform::Json& value, unsigned long format);

private:
    static bool writeValue(const platform::Json& value, std::string& out, int depth);
};

}  // namespace pos
