/*
 * Parses a null-terminated copy with strtoul, since a string_view need not end in a null.
 */
#include "core/HexValue.h"

#include <cstdlib>
#include <string>

namespace pos {

int HexValue::hexValue(std::string_view text) {
    std::string copy(text);
    const char* start = copy.c_str();
    char* end = nullptr;
    unsigned long value = std::strtoul(start, &end, 16);
    if (end == start) return 0;
    // With 32-bit int, "FFFFFFFF" becomes -1.
    return static_cast<int>(static_cast<unsigned>(value));
}

}  // namespace pos
