#pragma once
// A pixel position in a bitmap: (0, 0) is the top-left pixel, y grows downwards.
#include <cstdint>

namespace pos {

struct BitmapPoint {
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const BitmapPoint&) const = default;
};

}  // namespace pos
