/*
 * Packs a colour into one word; components are clamped to 0 to 1 first, and 0.5 becomes 128.
 */
#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
uint32_t toByte(double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }
}  // namespace

uint32_t Color::rgba8() const {
    return toByte(red) << 24 | toByte(green) << 16 | toByte(blue) << 8 | toByte(alpha);
}

}  // namespace platform
