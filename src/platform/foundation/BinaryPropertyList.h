#pragma once
// Reads the binary property-list format ("bplist00"): objects addressed through an offset
// table, with a trailer giving the table, the object count and the top object. Outside bytes:
// every offset and reference is checked against the file, nesting is bounded, and so is the
// size of what shared references can expand to.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"

namespace platform {

class BinaryPropertyList {
public:
    // Arrays and dictionaries nested deeper than this are refused (a reference cycle too).
    static constexpr size_t kMostDepth = 64;
    // At most this many values are made, however often a list refers to one object.
    static constexpr size_t kMostValues = size_t(1) << 17;

    // True when the bytes begin as a binary property list.
    static bool isBinary(std::span<const uint8_t> bytes);
    // The list; none (with the error, in PropertyList's domain) when the bytes are not a
    // well-formed binary list of the types PropertyList holds.
    static std::optional<PropertyList> parse(std::span<const uint8_t> bytes, Error* error = nullptr);
};

}  // namespace platform
