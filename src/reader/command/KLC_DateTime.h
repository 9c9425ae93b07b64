#pragma once
// The reader's clock: date YYYYMMDD and time HHMMSS.
#include <optional>
#include <string>

namespace pos {

struct KLC_DateTime {
    std::optional<std::string> date;
    std::optional<std::string> time;
};

}  // namespace pos
