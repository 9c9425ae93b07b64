#pragma once
// A view of 32-bit pixel memory for the image filters: data, rows, columns and row stride.
#include <cstddef>
#include <cstdint>

namespace platform {

struct ImageBuffer {
    uint8_t* data = nullptr;
    size_t height = 0;
    size_t width = 0;
    size_t rowBytes = 0;
};

}  // namespace platform
