#pragma once
// The BER-TLV lists of a chip request's "EMVData" and of the host's answer to the chip: tags of
// one or more bytes, definite lengths in short or long form, values taken as they are.
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace sim {

class EmvTlv {
public:
    using Bytes = platform::Bytes;
    using Elements = std::map<std::string, Bytes>;  // upper-case tag text ("9F26") -> value

    // Every element of the list, in any order; absent when the bytes are no TLV list (an
    // element running past the end, or an indefinite length).
    [[nodiscard]] static std::optional<Elements> parse(const Bytes& data);
    // One element: the tag's bytes, its length, its value.
    static Bytes element(const std::string& tag, const Bytes& value);
};

}  // namespace sim
