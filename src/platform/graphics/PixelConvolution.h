#pragma once
// Convolutions over rows of four-byte pixels with an integer kernel, a bias and a divisor,
// and a 3 x 3 filter over one channel of floats.
#include <cstdint>
#include <vector>

namespace platform {

class PixelConvolution {
public:
    // Each output byte (all four of a pixel) is (weighted sum + bias) / divisor, clamped to
    // 0..255; a pixel whose neighbourhood leaves the image is copied unchanged. The kernel
    // is kernelHeight rows of kernelWidth weights, both odd. False (pixels untouched) for a
    // short buffer, an even kernel side or a divisor of 0.
    [[nodiscard]] static bool convolveWithBias(std::vector<uint8_t>& pixels, int width, int height,
                                               const std::vector<int>& kernel, int kernelHeight, int kernelWidth,
                                               int divisor, int bias);
    // Filters a width x height plane with a 3 x 3 kernel (first row first); the outermost
    // rows and columns of the result are 0.
    static std::vector<float> filter3x3(const std::vector<float>& plane, int width, int height, const float kernel[9]);
};

}  // namespace platform
