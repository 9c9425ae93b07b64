#pragma once
// A text read as a hexadecimal number, as the C format "%x" scans it.
#include <string_view>

namespace pos {

class HexValue {
public:
    // Leading blanks skipped, an optional "0x" accepted; 0 when no hexadecimal digit starts
    // the text.
    static int hexValue(std::string_view text);
};

}  // namespace pos
