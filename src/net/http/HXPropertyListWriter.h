#pragma once
// Writes JSON-shaped values as a property list, in the XML or the binary format.
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace pos {

class HXPropertyListWriter {
public:
    static constexpr unsigned long kXMLFormat = 100;
    static constexpr unsigned long kBinaryFormat = 200;
    // Nothing for a value the format cannot hold (null; in XML text with control characters;
    // in binary text with a NUL, an integer past the signed 64-bit range, nesting past the
    // reader's bound; in both text that is not UTF-8) or a format other than these two.
    static std::optional<std::string> write(const platform::Json& value, unsigned long format);

private:
    static bool writeValue(const platform::Json& value, std::string& out, int depth);
    static std::optional<std::string> writeBinary(const platform::Json& value);
};

}  // namespace pos
