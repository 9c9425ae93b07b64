#pragma once
// Writes a property list in the binary property-list format ("bplist00"). A value the format
// cannot carry as it is (a string with a NUL or that is not UTF-8, a date beyond the format's
// range) or that the reader would refuse (too deep, too many values) is refused with the
// reason, never written as something that reads back different.
#include <cstdint>
#include <optional>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"

namespace platform {

class BinaryPropertyListWriter {
public:
    // Dates are stored as seconds since 2001-01-01 and kept to the microsecond; those more than
    // 2^31 seconds from it (before 1932-12-13 or after 2069-01-19) are refused.
    static constexpr double kMostDateSecondsFrom2001 = 2147483647.0;

    // The list's bytes; none (with the error, in PropertyList's domain) when it is refused.
    [[nodiscard]] static std::optional<Bytes> write(const PropertyList& list, Error* error = nullptr);
};

}  // namespace platform
