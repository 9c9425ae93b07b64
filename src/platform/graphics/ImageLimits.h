#pragma once
// The largest picture decoded from bytes (PNG, JPEG, BMP): larger on a side, or holding more
// pixels in all, and it is refused from its header, before anything is decoded or allocated.
#include <cstdint>

namespace platform {

class ImageLimits {
public:
    static constexpr uint32_t kMaxSide = 16384;
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 24;  // 64 MB of ARGB

    static constexpr bool decodable(uint64_t width, uint64_t height) {
        return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
    }
};

}  // namespace platform
