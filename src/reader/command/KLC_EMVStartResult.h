#pragma once
// The result of an EMV start or final selection.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pos {

struct KLC_EMVStartResult {
    // Applications offered for final selection, each AID as hex text; absent after a start.
    std::optional<std::vector<std::string>> AIDArray;
    int32_t result = 0;
};

}  // namespace pos
